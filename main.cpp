#include <cstdio>
#include <string_view>

#include "Velmora.h"

namespace {

constexpr char kUsage[] =
    "Usage: velmora [--help | --version]\n"
    "Cuts the word abbakabadara into the fewest palindromes and shows its work\n"
    "on an 80x25 page of the controlling terminal. Other arguments are ignored.\n"
    "\n"
    "Keys:\n"
    "  any key  at the first wait, draws the page; at the second, ends the program\n"
    "  Ctrl+C   ends the program at once, the terminal restored\n"
    "  Ctrl+Z   stops the program, the terminal restored; fg brings the page back\n"
    "\n"
    "Exit status:\n"
    "  0    the normal end\n"
    "  1    no controlling terminal, or the terminal went away\n"
    "  201  a range check failed; the report is on standard error\n";

constexpr char kVersion[] = "velmora " VELMORA_VERSION "\n";

}  // namespace

// --help and --version answer on standard output; any other argument is
// ignored, as the program always has done.
int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (arg == "--help" || arg == "--version") {
      std::fputs(arg == "--help" ? kUsage : kVersion, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return velmora::run(velmora::kBuiltInWord);
}
