// Keys as real terminals send them, through the real binary: how many of the two waits each ends.
// A two-step key ends both (the page, then the end at once), a one-step key only the first, and
// what is no key neither.
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "Page.h"

namespace e2e {
namespace {

struct Keys {
  const char* name;
  std::string bytes;
  int waits;            // how many waits the bytes end
  std::string later{};  // bytes that follow after a pause, as over a slow link
  int pauseMs = 0;
  const char* term = nullptr;  // TERM, where not the harness's xterm
};

void PrintTo(const Keys& k, std::ostream* os) { *os << k.name; }

// Types the bytes at the first wait and counts the waits they ended.
::testing::AssertionResult endsWaits(PtySession& s, const Keys& k) {
  if (auto ready = waitUntilReadingKeys(s); !ready) return ready;
  s.send(k.bytes);
  if (!k.later.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
    s.send(k.later);
  }
  int ended = 0;
  if (!s.waitQuiet()) return ::testing::AssertionFailure() << "the program never went quiet";
  if (!s.running()) {
    const ExitStatus st = s.waitExit();
    if (!st.exitedWith(0)) return ::testing::AssertionFailure() << "ended with " << describe(st);
    ended = pageDrawn(s) ? 2 : -1;
  } else {
    ended = pageDrawn(s) ? 1 : 0;
  }
  if (ended != k.waits) {
    return ::testing::AssertionFailure() << "ended " << ended << " waits, not " << k.waits << "\n"
                                         << s.screenDump();
  }
  return ::testing::AssertionSuccess();
}

class TerminalKey : public ::testing::TestWithParam<Keys> {};

TEST_P(TerminalKey, EndsItsWaits) {
  PtyOptions options = velmora();
  if (GetParam().term != nullptr) options.env.emplace_back("TERM", GetParam().term);
  PtySession s(options);
  ASSERT_TRUE(endsWaits(s, GetParam()));
  if (GetParam().waits == 2) return;
  // The run goes on as usual: a key for each wait left.
  if (GetParam().waits == 0) {
    // waitQuiet() has seen the program wait with no timeout: the pause for the rest of an
    // unfinished sequence (the decoder's kSequenceTimeout) is over and it was given up.
    s.send("a");
    ASSERT_TRUE(pageUp(s));
  }
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKey,
    ::testing::Values(
        // rxvt-unicode: ESC before the whole sequence is Alt with the key.
        Keys{"RxvtAltUp", "\x1b\x1b[A", 2}, Keys{"RxvtAltF1", "\x1b\x1b[11~", 2},
        // xterm's eighth-bit Alt: the C1 range is Alt with a control key; "á" stays a letter.
        Keys{"XtermAltCtrlA", "\xc2\x81", 2}, Keys{"XtermAltEsc", "\xc2\x9b", 2},
        Keys{"XtermAltAOrAAcute", "\xc3\xa1", 1},
        // SS3 with a modifier: konsole's Ctrl+F1; Shift+keypad * and Alt+keypad Enter in
        // application keypad mode.
        Keys{"KonsoleCtrlF1", "\x1bO5P", 2}, Keys{"ShiftKeypadMultiply", "\x1bO2j", 1},
        Keys{"AltKeypadEnter", "\x1bO3M", 2},
        // st's editing keys; its Ctrl+Delete, CSI M, is no mouse report when nothing follows.
        Keys{"StInsert", "\x1b[4h", 2}, Keys{"StDelete", "\x1b[P", 2},
        Keys{"StCtrlInsert", "\x1b[L", 2}, Keys{"StShiftDelete", "\x1b[2K", 2},
        Keys{"StCtrlDelete", "\x1b[M", 2}, Keys{"StCtrlEnd", "\x1b[J", 2},
        Keys{"StShiftHome", "\x1b[2J", 2},
        // NUL is Ctrl+Space, a space on the PC, rather than Ctrl+2.
        Keys{"CtrlSpace", std::string(1, '\0'), 1},
        // The Linux console sends the Alt+keypad code it composed as that character: 129 is
        // U+0081, one key of one step; 0 is NUL, read as Ctrl+Space. Its Pause is two-step.
        Keys{"LinuxAltKeypad129", "\xc2\x81", 1, {}, 0, "linux"},
        Keys{"LinuxAltKeypad0", std::string(1, '\0'), 1, {}, 0, "linux"},
        Keys{"LinuxPause", "\x1b[P", 2, {}, 0, "linux"},
        // Any key with Alt is two-step.
        Keys{"AltSpace", "\x1b ", 2}, Keys{"KittyAltSpace", "\x1b[32;3u", 2},
        Keys{"KittyAltKeypadMinus", "\x1b[57412;3u", 2},
        // The kitty protocol's keypad Begin, its text without a key, Ctrl with digits.
        Keys{"KittyKeypadBegin", "\x1b[E", 2}, Keys{"KittyKeypadBeginTilde", "\x1b[57427~", 2},
        Keys{"KittyTextWithoutKey", "\x1b[0;;231u", 1}, Keys{"KittyCtrl2", "\x1b[50;5u", 2},
        Keys{"KittyCtrl6", "\x1b[54;5u", 1},
        // Pause pressed and released: kitty and foot with Num Lock on; xterm.js and Ghostty.
        Keys{"KittyPause", "\x1b[57362;129u\x1b[57362;129:3u", 2},
        Keys{"XtermJsKittyPause", "\x1b[57362u\x1b[57362;1:3u", 2},
        // Left Alt, keypad 6 (Right) and 5 (Begin) with Num Lock off, Alt released: 65.
        Keys{"KittyAltKeypad65",
             "\x1b[57443;3u\x1b[57418;3u\x1b[57418;3:3u\x1b[1;3E\x1b[1;3:3E\x1b[57443;1:3u", 1},
        // Strings and reports that are no keys.
        Keys{"KittyGraphicsReply", "\x1b_Gi=31;OK\x1b\\", 0},
        Keys{"PrivacyMessage", "\x1b^note\x1b\\", 0}, Keys{"StartOfString", "\x1bXsos\x1b\\", 0},
        Keys{"KittyQueryReply", "\x1b[?31u", 0}, Keys{"X10MouseUtf8", "\x1b[M \xc2\x80\xc3\x80", 0},
        Keys{"UnterminatedOscThenKey", "\x1b]11;" + std::string(100000, 'a'), 0},
        // A slow link: the rest of a sequence 80 ms later still belongs to it.
        Keys{"KittyReleaseSplit", "\x1b[97;1", 0, ":3u", 80},
        Keys{"AltUpSplit", "\x1b[1;3", 2, "A", 80}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
