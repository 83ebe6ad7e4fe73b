// Key records over the terminal (win32-input-mode): the program asks for them, gives the mode
// back on every way out, and waits for keys by the records such a terminal sends, read as the
// Windows console reads its own: modifiers and releases are no keys, Alt with keypad digits is one
// key when Alt is let go, a two-step key answers both waits, Ctrl+C raises SIGINT.
#include <csignal>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

// CSI Vk;Sc;Uc;Kd;Cs;Rc _ for a key pressed and one let go.
std::string record(int vk, int scan, int ch, bool down, int state = 0) {
  return "\x1b[" + std::to_string(vk) + ';' + std::to_string(scan) + ';' + std::to_string(ch) +
         ';' + (down ? "1;" : "0;") + std::to_string(state) + ";1_";
}
std::string tap(int vk, int scan, int ch, int state = 0) {
  return record(vk, scan, ch, true, state) + record(vk, scan, ch, false, state);
}
constexpr int kLeftAlt = 0x2, kLeftCtrl = 0x8, kShift = 0x10;

bool nothingDrawn(const PtySession& s) { return s.rowText(1) == padded("", 80); }

TEST(KeyRecords, AreAskedForBeforeTheFirstKeyAndGivenBack) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  EXPECT_NE(s.received().find("\x1b[?9001h"), std::string::npos);
  s.send(tap('A', 0x1E, 'a'));
  ASSERT_TRUE(pageUp(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  ASSERT_TRUE(stillWaiting(s));
  s.send(tap('X', 0x2D, 'x'));
  const ExitStatus st = s.waitExit();
  EXPECT_TRUE(st.exitedWith(0)) << describe(st);
  EXPECT_TRUE(terminalGivenBack(s));
}

TEST(KeyRecords, ModifiersAndReleasesAreNoKeysAndAltKeypadIsOneKey) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(record(0x10, 0x2A, 0, true, kShift) + record(0x10, 0x2A, 0, false) +
         record('B', 0x30, 'b', false));
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(nothingDrawn(s)) << s.screenDump();
  // Left Alt down, keypad 6 and 5 under it: code 65 in the making until Alt is let go.
  s.send(record(0x12, 0x38, 0, true, kLeftAlt) + tap(0x66, 0x4D, '6', kLeftAlt) +
         tap(0x65, 0x4C, '5', kLeftAlt));
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(nothingDrawn(s)) << "answered before Alt was released\n" << s.screenDump();
  s.send(record(0x12, 0x38, 0, false));
  ASSERT_TRUE(pageUp(s));
  // "A" is one step: it answered the first wait only.
  ASSERT_TRUE(stillWaiting(s));
  // F1 is two-step, a key of the final wait.
  s.send(tap(0x70, 0x3B, 0));
  const ExitStatus st = s.waitExit();
  EXPECT_TRUE(st.exitedWith(0)) << describe(st);
  EXPECT_TRUE(terminalGivenBack(s));
}

TEST(KeyRecords, TwoStepKeyAnswersBothWaits) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(record(0x12, 0x38, 0, true, kLeftAlt) + tap('A', 0x1E, 'a', kLeftAlt));
  const ExitStatus st = s.waitExit();
  EXPECT_TRUE(st.exitedWith(0)) << describe(st);
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_TRUE(terminalGivenBack(s));
}

// The record of Ctrl+C is no byte the terminal driver sees: the program raises SIGINT itself.
TEST(KeyRecords, CtrlCEndsTheProgramBySigint) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(record(0x11, 0x1D, 0, true, kLeftCtrl) + record('C', 0x2E, 3, true, kLeftCtrl));
  const ExitStatus st = s.waitExit();
  EXPECT_EQ(st.kind, ExitStatus::Kind::kSignalled) << describe(st);
  EXPECT_EQ(st.value, SIGINT) << describe(st);
  EXPECT_TRUE(nothingDrawn(s)) << s.screenDump();
  EXPECT_TRUE(terminalGivenBack(s));
}

}  // namespace
}  // namespace e2e
