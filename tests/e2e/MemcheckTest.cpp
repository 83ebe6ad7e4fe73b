// The normal run once more under valgrind's memcheck: no invalid read or write, no use of an
// uninitialised value, no memory definitely lost, all on the real terminal path.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// memcheck runs the program many times slower, and starts slowly.
constexpr milliseconds kMemcheckDeadline = 40s;

// The tool's path from PATH, or empty.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

TEST(Memcheck, NormalRunHasNoMemoryErrorsAndLosesNoMemory) {
  // The build's switch, not GCC's __SANITIZE_ADDRESS__, which Clang does not define.
  if (VELMORA_SANITIZED) {
    GTEST_SKIP() << "this build runs the program under AddressSanitizer, which memcheck cannot run";
  }
  const std::string valgrind = findOnPath("valgrind");
  ASSERT_NE(valgrind, "") << "valgrind is missing: tools/deps.sh test installs it";

  PtyOptions o = velmora();
  o.argv = {valgrind,
            "--quiet",
            "--error-exitcode=99",
            "--leak-check=full",
            "--errors-for-leak-kinds=definite",
            kVelmora};
  // memcheck's report goes to standard error, kept off the screen.
  o.err = PtyOptions::Stream::kFile;
  PtySession s(o);

  ASSERT_TRUE(
      s.waitUntil([&] { return (s.termiosNow().c_lflag & ICANON) == 0; }, kMemcheckDeadline))
      << "never reached the first wait; " << describe(s.waitExit(kQuiet)) << "\n"
      << s.stderrText();
  ASSERT_TRUE(s.waitQuiet(kQuiet, kMemcheckDeadline));
  s.send("a");
  ASSERT_TRUE(s.waitUntil([&] { return pageDrawn(s); }, kMemcheckDeadline))
      << s.screenDump() << s.stderrText();
  EXPECT_TRUE(windowShows(s, kPageRows));
  s.send("x");
  const ExitStatus st = s.waitExit(kMemcheckDeadline);
  EXPECT_TRUE(st.exitedWith(0)) << describe(st) << "\n" << s.stderrText();
  EXPECT_EQ(s.stderrText(), "");
}

}  // namespace
}  // namespace e2e
