#include <cerrno>
#include <cstdio>
#include <cstring>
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
    "  0           the normal end\n"
    "  1           no controlling terminal or console, or it went away\n"
    "  130         ended by Ctrl+C (the interrupt signal), as a shell reports it\n"
    "  201         a range check failed; the report is on standard error\n"
    "  0xC000013A  on Windows: ended by Ctrl+C or Ctrl+Break\n"
    "\n"
    "Report bugs to: " VELMORA_BUG_ADDRESS "\n";

// The GNU coding standards' form: name and version, copyright, licence, and
// the warranty there is not.
constexpr char kVersion[] = "velmora " VELMORA_VERSION
                            "\n"
                            "Copyright (C) " VELMORA_COPYRIGHT
                            "\n"
                            "License MIT: the MIT License <https://spdx.org/licenses/MIT.html>.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n";

// An answer that could not be written (a full disk) must not pass for one
// that was: say so, and fail.
int finishAnswer() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  const int cause = errno;
  std::fprintf(stderr, "velmora: write error: %s\n", std::strerror(cause));
  return 1;
}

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
      return finishAnswer();
    }
    if (arg == "--version") {
      std::fputs(kVersion, stdout);
      return finishAnswer();
    }
  }
  return velmora::run(velmora::kBuiltInWord);
}
