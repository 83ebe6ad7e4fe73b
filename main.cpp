#include <cstdio>
#include <string_view>

#include "Velmora.h"
#include "console/PlatformConsole.h"

namespace {

constexpr char kUsageHead[] =
    "Usage: velmora [--help | --version]\n"
    "Cuts the word abbakabadara into the fewest palindromes and shows its work\n"
    "on an 80x25 page of the controlling terminal or console. Other arguments\n"
    "are ignored.\n"
    "\n"
    "Keys:\n"
    "  any key  at the first wait, draws the page; at the second, ends the program\n";
constexpr char kUsageTail[] =
    "\n"
    "Exit status:\n"
    "  0    the normal end\n"
    "  1    no controlling terminal or console, or it went away\n"
    "  201  a range check failed; the report is on standard error\n";

constexpr char kVersion[] = "velmora " VELMORA_VERSION "\n";

}  // namespace

// --help and --version answer on standard output; any other argument is
// ignored, as the program always has done.
int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (arg == "--help") {
      std::fputs(kUsageHead, stdout);
      std::fputs(console::kPlatformKeysHelp, stdout);
      std::fputs(kUsageTail, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::fputs(kVersion, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return velmora::run(velmora::kBuiltInWord);
}
