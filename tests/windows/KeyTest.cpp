// The two key waits on the Windows console: which key records answer them, which are taken and
// ignored, Alt with keypad digits, keys typed ahead, and Ctrl+C.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/Scenarios.h"
#include "Page.h"

namespace e2e {
namespace {

// Keys typed ahead beyond the two waits are the next program's: they stay in the queue.
TEST(KeyWait, KeysTypedAheadForTheNextProgramStayQueued) {
  ConsoleOptions o = velmora();
  o.typeahead = typed("xydir");
  ConsoleSession s(o);
  ASSERT_TRUE(endsWith(s, 0));
  EXPECT_TRUE(windowShows(s, kPageRows));
  std::string left;
  for (const INPUT_RECORD& r : s.queued()) {
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
      left += static_cast<char>(r.Event.KeyEvent.uChar.UnicodeChar);
    }
  }
  EXPECT_EQ(left, "dir");
}

// One ordinary key: it answers the first wait, and the final one waits for a key of its own.
class OneStepKey : public ::testing::TestWithParam<Key> {};

TEST_P(OneStepKey, AnswersTheFirstWaitOnly) {
  ConsoleSession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(GetParam().records);
  ASSERT_TRUE(pageUp(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneStepKey,
    ::testing::Values(
        Key{"Letter", letterA()}, Key{"KeypadEnter", tap(VK_RETURN, 0x1C, L'\r', ENHANCED_KEY)},
        Key{"CtrlA", held(kCtrl, tap('A', 0x1E, 1))},
        // A US layout gives Ctrl+6 and Ctrl+- no character: 30 and 31 by their virtual keys.
        Key{"Ctrl6", held(kCtrl, tap('6', 0x07, 0))},
        Key{"CtrlMinus", held(kCtrl, tap(VK_OEM_MINUS, 0x0C, 0))},
        // AltGr comes as left Ctrl and right Alt held, and types its character.
        Key{"AltGrQ", held(kCtrl, held(kRightAlt, tap('Q', 0x10, L'@')))},
        // A character code page 852 lacks is a key all the same (63).
        Key{"EuroSign", tap(VK_OEM_8, 0x1A, L'\u20AC')},
        // Left Alt held with keypad 6, 5 is one key, 65, on the Alt release; Windows also puts the
        // composed character in that release record, which must not make a second key.
        Key{"AltKeypad65", held(kLeftAlt, keypad(6) + keypad(5), L'A')},
        // With Num Lock off the keypad's cursor positions are its digits: Right 6, Clear 5.
        Key{"AltKeypad65NumLockOff",
            held(kLeftAlt, tap(VK_RIGHT, 0x4D, 0) + tap(VK_CLEAR, 0x4C, 0), L'A')},
        // The right Alt builds a keypad code as the left one does, but makes no key two-step.
        Key{"RightAltKeypad65", held(kRightAlt, keypad(6) + keypad(5), L'A')},
        Key{"RightAltA", held(kRightAlt, tap('A', 0x1E, L'a'))}),
    keyName);

INSTANTIATE_TEST_SUITE_P(
    Keys, TwoStepKey,
    ::testing::Values(Key{"Up", tap(VK_UP, 0x48, 0, ENHANCED_KEY)}, Key{"F1", tap(VK_F1, 0x3B, 0)},
                      Key{"Delete", tap(VK_DELETE, 0x53, 0, ENHANCED_KEY)},
                      // The extended block's keys are two-step even with a character.
                      Key{"KeypadDivide", tap(VK_DIVIDE, 0x35, L'/', ENHANCED_KEY)},
                      Key{"LeftAltA", held(kLeftAlt, tap('A', 0x1E, L'a'))},
                      Key{"ShiftTab", held(kShift, tap(VK_TAB, 0x0F, L'\t'))},
                      Key{"ShiftF1", held(kShift, tap(VK_F1, 0x3B, 0))},
                      Key{"Apps", tap(VK_APPS, 0x5D, 0, ENHANCED_KEY)},
                      // Records injected by virtual-key code alone, without a scan code.
                      Key{"UpByVirtualKey", tap(VK_UP, 0, 0)},
                      Key{"F1ByVirtualKey", tap(VK_F1, 0, 0)},
                      Key{"DeleteByVirtualKey", tap(VK_DELETE, 0, 0)},
                      Key{"ShiftTabByVirtualKey", held(kShift, tap(VK_TAB, 0, L'\t'))},
                      Key{"KeypadDivideByVirtualKey", tap(VK_DIVIDE, 0, L'/')},
                      // A held key's repeats may come as one record: two keys, both waits.
                      Key{"LetterRepeatedTwice",
                          [] {
                            Records r = letterA();
                            r[0].Event.KeyEvent.wRepeatCount = 2;
                            return r;
                          }()}),
    keyName);

// Records that are no key: taken from the queue and ignored, so the first wait goes on.
class IgnoredEvent : public ::testing::TestWithParam<Key> {};

TEST_P(IgnoredEvent, DoesNotEndTheFirstWait) {
  ConsoleOptions o = velmora();
  o.prepare = pattern({12, 30});
  ConsoleSession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(GetParam().records);
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(patternKept(s)) << "the page was drawn";

  // The queue holds nothing of them: the next key answers the first wait, not the final one.
  s.send(letterA());
  ASSERT_TRUE(pageUp(s));
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

INSTANTIATE_TEST_SUITE_P(
    Events, IgnoredEvent,
    ::testing::Values(Key{"ShiftAlone", held(kShift, {})}, Key{"CtrlAlone", held(kCtrl, {})},
                      Key{"LeftAltAlone", held(kLeftAlt, {})},
                      Key{"RightAltAlone", held(kRightAlt, {})},
                      Key{"CapsLock", tap(VK_CAPITAL, 0x3A, 0, CAPSLOCK_ON)},
                      Key{"NumLock", tap(VK_NUMLOCK, 0x45, 0, NUMLOCK_ON | ENHANCED_KEY)},
                      Key{"ScrollLock", tap(VK_SCROLL, 0x46, 0, SCROLLLOCK_ON)},
                      Key{"KeyUpAlone", {keyRecord(false, 'A', 0x1E, L'a', 0)}},
                      // Keys that only compose: a dead key ("^" on a German layout) and the
                      // input method's.
                      Key{"DeadKey", tap(VK_OEM_5, 0x29, 0)},
                      Key{"InputMethodKey", tap(VK_PROCESSKEY, 0x1E, 0)},
                      // Alt with keypad digits whose code is 0 modulo 256 delivers nothing.
                      Key{"AltKeypad256", held(kLeftAlt, keypad(2) + keypad(5) + keypad(6))},
                      Key{"MouseFocusMenuAndBufferSize",
                          {event(MOUSE_EVENT), event(FOCUS_EVENT), event(MENU_EVENT),
                           event(WINDOW_BUFFER_SIZE_EVENT)}}),
    keyName);

// Records that are no key arrive by the thousand (a focus record at each switch of window, a
// key-up for every key): they cost far fewer console calls than there are of them, and the
// records beyond the final key stay queued for the next program, each one of them.
TEST(IgnoredEvents, QueuedByTheThousandCostFewConsoleCallsAndLeaveTheRestQueued) {
  constexpr int kRecords = 10000;
  ConsoleOptions o = testrun({"--console-calls"});
  o.captureStreams = true;
  ConsoleSession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  Records ignored;
  for (int i = 0; i < kRecords / 2; ++i) {
    ignored.push_back(event(FOCUS_EVENT));
    ignored.push_back(keyRecord(false, 'B', 0x30, L'b', 0));
  }
  const auto sent = std::chrono::steady_clock::now();
  s.send(ignored + letterA());
  ASSERT_TRUE(pageUp(s));
  const auto took = std::chrono::steady_clock::now() - sent;
  const Records typeahead = typed("dir");
  s.send(ignored + letterX() + typeahead);
  ASSERT_TRUE(endsWith(s, 0));
  EXPECT_TRUE(windowShows(s, kPageRows));

  const int calls = std::atoi(s.stdoutText().c_str());
  EXPECT_GT(calls, 0) << s.stdoutText();
  EXPECT_LE(calls, 24 + 2 * kRecords / 100);
  // Left: the final key's own key-up, then what was typed ahead.
  const std::vector<INPUT_RECORD> left = s.queued();
  ASSERT_EQ(left.size(), 1 + typeahead.size());
  EXPECT_FALSE(left[0].Event.KeyEvent.bKeyDown);
  EXPECT_EQ(left[0].Event.KeyEvent.wVirtualKeyCode, 'X');
  for (size_t i = 0; i < typeahead.size(); ++i) {
    EXPECT_EQ(left[i + 1].Event.KeyEvent.bKeyDown, typeahead[i].Event.KeyEvent.bKeyDown) << i;
    EXPECT_EQ(left[i + 1].Event.KeyEvent.uChar.UnicodeChar,
              typeahead[i].Event.KeyEvent.uChar.UnicodeChar)
        << i;
  }
  std::printf(
      "console calls with twice %d such records: %d; the page %lld ms after them\n", kRecords,
      calls,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// Ctrl+C ends the program at once, whatever it waits for, as Windows programs end on it, with
// the console put back as it was. (Ctrl+Break is not here: a keyboard's never reaches the input
// queue, the console raises it as an event, and wine can raise no such event.)
class CtrlC : public ::testing::TestWithParam<bool> {};

TEST_P(CtrlC, EndsTheProgramWithTheConsoleRestored) {
  const bool atFinalWait = GetParam();
  ConsoleSession s(velmora());
  if (atFinalWait) {
    ASSERT_TRUE(runToFinalWait(s));
  } else {
    ASSERT_TRUE(waitUntilReadingKeys(s));
  }
  s.send(held(kCtrl, tap('C', 0x2E, 3)));
  ASSERT_TRUE(endsWith(s, kControlCExit));
  EXPECT_TRUE(terminalGivenBack(s));
  if (atFinalWait) {
    EXPECT_TRUE(windowShows(s, kPageRows)) << "the page stays";
  } else {
    EXPECT_EQ(s.rowText(1), padded("", 80)) << "Ctrl+C answered the wait\n" << s.screenDump();
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, CtrlC, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "AtTheFinalWait" : "AtTheFirstWait");
});

// Between two waits the cursor on the console is where the last wait left it; a Ctrl+C there
// still leaves it after the last text written, as every other way out does, so that the next
// program's text starts below the title rather than over it.
TEST(CtrlCBetweenTheWaits, LeavesTheCursorAfterTheLastText) {
  ConsoleSession s(testrun({"--title-then-pause", "20000"}));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(letterA());
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(1, 40, 40) == "T"; })) << s.screenDump();
  s.send(held(kCtrl, tap('C', 0x2E, 3)));
  ASSERT_TRUE(endsWith(s, kControlCExit));
  EXPECT_TRUE(windowShows(s, {std::string(39, ' ') + "T"}));
  EXPECT_EQ(s.cursor(), (Pos{2, 1}));
  EXPECT_TRUE(terminalGivenBack(s));
}

}  // namespace
}  // namespace e2e
