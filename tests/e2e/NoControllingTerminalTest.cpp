// Started in a session of its own, as `su user -c velmora` starts it: no controlling terminal,
// but standard input and output are the user's terminal, where the page is drawn. setsid(1) on
// the pty makes that session.
#include <csignal>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

PtyOptions inANewSession() {
  PtyOptions o;
  o.argv = {"/usr/bin/setsid", "--wait", kVelmora};
  return o;
}

TEST(NoControllingTerminal, DrawsOnTheTerminalOfStandardInputAndOutput) {
  PtySession s(inANewSession());
  ASSERT_TRUE(runToEnd(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_TRUE(terminalGivenBack(s));
}

// The terminal signals its own session's job, not the program: the program raises SIGINT for
// the key itself. setsid reports a child ended by a signal as a failure of its own.
TEST(NoControllingTerminal, CtrlCEndsTheRun) {
  PtyOptions o = inANewSession();
  o.err = PtyOptions::Stream::kDevNull;  // setsid's word on it
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  s.send("\x03");
  const ExitStatus st = s.waitExit();
  EXPECT_EQ(st.kind, ExitStatus::Kind::kExited) << describe(st);
  EXPECT_NE(st.value, 0);
  EXPECT_TRUE(terminalGivenBack(s));
}

// Only standard input a terminal: nothing to draw on.
TEST(NoControllingTerminal, WithoutBothStreamsOnOneTerminalExitsWithStatus1) {
  PtyOptions o = inANewSession();
  o.out = PtyOptions::Stream::kDevNull;
  PtySession s(o);
  EXPECT_TRUE(s.waitExit().exitedWith(1));
}

}  // namespace
}  // namespace e2e
