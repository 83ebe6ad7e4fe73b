// The Linux console, known by TERM or by the kernel whatever TERM says (after su, on a minimal
// system): it is sent only what it takes as a request, since there some requests are commands
// (CSI ? 4 m sets the mouse pointer's look), and its C1 characters are the Alt+keypad codes it
// composed.
#include <optional>
#include <ostream>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

// What the program may send other terminals, none of which the Linux console knows.
const char* const kNotForTheConsole[] = {"\x1b[?4m", "\x1b[?u", "\x1b[>31u", "\x1b[?9001h",
                                         "\x1b[>4;2m"};

struct Console {
  const char* name;
  std::optional<std::string> term;
  bool virtualConsole;  // the kernel answers for the terminal's keyboard
  bool linuxConsole;    // what the program should take it for
};
void PrintTo(const Console& c, std::ostream* os) { *os << c.name; }

class OnTheConsole : public ::testing::TestWithParam<Console> {};

// C2 9B at the first wait: on the console the Alt+keypad code 155, one wait; elsewhere Alt+Esc,
// two-step, both waits.
TEST_P(OnTheConsole, OnlyWhatItTakesIsSentAndC1IsAnAltKeypadCode) {
  const Console& c = GetParam();
  if (c.virtualConsole && VELMORA_PORTABLE) {
    GTEST_SKIP() << "the portable path asks the kernel nothing of its console: TERM alone tells";
  }
  PtyOptions o = velmora();
  o.env = {{"TERM", c.term}};
  if (c.virtualConsole) {
    o.env.emplace_back("LD_PRELOAD", VIRTUAL_CONSOLE_LIB);
    o.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
  }
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("\xc2\x9b");
  ASSERT_TRUE(pageUp(s));
  if (c.linuxConsole) {
    ASSERT_TRUE(stillWaiting(s));
    ASSERT_TRUE(finalKeyEndsTheRun(s));
  } else {
    ASSERT_TRUE(s.waitExit().exitedWith(0));
  }
  const std::string& bytes = s.received();
  for (const char* request : kNotForTheConsole) {
    EXPECT_EQ(bytes.find(request) == std::string::npos, c.linuxConsole)
        << ::testing::PrintToString(std::string(request));
  }
  // The device attributes, a request it answers, are asked all the same.
  EXPECT_NE(bytes.find("\x1b[c"), std::string::npos);
  EXPECT_TRUE(terminalGivenBack(s));
}

INSTANTIATE_TEST_SUITE_P(
    Terms, OnTheConsole,
    ::testing::Values(Console{"TermLinux", "linux", false, true},
                      Console{"TermUnsetOnAVirtualConsole", std::nullopt, true, true},
                      Console{"TermWrongOnAVirtualConsole", "xterm-256color", true, true},
                      Console{"TermUnsetElsewhere", std::nullopt, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
