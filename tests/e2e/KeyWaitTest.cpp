// The two key waits: which keys answer them, and keys typed before the program started.
#include <csignal>
#include <ostream>
#include <string>

#include "../support/Scenarios.h"
#include "Page.h"

namespace e2e {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Keys, TwoStepKey,
    ::testing::Values(KeyBytes{"Up", "\x1b[A"}, KeyBytes{"F1", "\x1bOP"},
                      KeyBytes{"Delete", "\x1b[3~"},
                      // as terminals with the kitty keyboard protocol send them
                      KeyBytes{"KittyKeypadDivide", "\x1b[57410u"},
                      KeyBytes{"KittyAltA", "\x1b[97;3u"},
                      KeyBytes{"KittyF3PressEvent", "\x1b[13;1:1~"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyWait, CtrlCAtTheFirstWaitEndsTheProgramAndRestoresTheTerminal) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("\x03");
  const ExitStatus st = s.waitExit();
  // Ended by the signal the key raised, as a shell expects of Ctrl+C.
  EXPECT_EQ(st.kind, ExitStatus::Kind::kSignalled) << describe(st);
  EXPECT_EQ(st.value, SIGINT) << describe(st);
  EXPECT_EQ(s.rowText(1), padded("", 80)) << "Ctrl+C answered the wait\n" << s.screenDump();
  EXPECT_TRUE(terminalGivenBack(s));
}

}  // namespace
}  // namespace e2e
