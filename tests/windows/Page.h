// What the Velmora page looks like in a Windows console screen buffer, the keys a keyboard sends
// for it, and the steps every Windows end-to-end test shares.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "../support/PageText.h"
#include "ConsoleDriver.h"

namespace e2e {

inline const std::string kVelmora = VELMORA_EXE;
inline const std::string kTestrun = VELMORA_TESTRUN_EXE;

// Black on light grey.
inline constexpr WORD kPageAttr = 0x70;

// Where the cursor waits for the final key.
inline constexpr Pos kFinalCursor{7, 1};

// ---- Keys, as the records a keyboard puts in the console's input queue.

using Records = std::vector<INPUT_RECORD>;

// A key's down and up records.
inline Records tap(WORD vk, WORD scan, wchar_t ch, DWORD state = 0) {
  return {keyRecord(true, vk, scan, ch, state), keyRecord(false, vk, scan, ch, state)};
}

// A modifier key held around other keys: its flag is on in their records.
struct Modifier {
  WORD vk;
  WORD scan;
  DWORD flag;
  DWORD own = 0;  // more state in the modifier's own records
};
inline constexpr Modifier kShift{VK_SHIFT, 0x2A, SHIFT_PRESSED};
inline constexpr Modifier kCtrl{VK_CONTROL, 0x1D, LEFT_CTRL_PRESSED};
inline constexpr Modifier kLeftAlt{VK_MENU, 0x38, LEFT_ALT_PRESSED};
// The right Alt is one of the extended block's keys.
inline constexpr Modifier kRightAlt{VK_MENU, 0x38, RIGHT_ALT_PRESSED, ENHANCED_KEY};

// `release` is the modifier's up record's character: Windows puts the code composed with Alt and
// keypad digits there.
inline Records held(const Modifier& m, Records keys, wchar_t release = 0) {
  Records r = {keyRecord(true, m.vk, m.scan, 0, m.flag | m.own)};
  for (INPUT_RECORD& k : keys) {
    k.Event.KeyEvent.dwControlKeyState |= m.flag;
    r.push_back(k);
  }
  r.push_back(keyRecord(false, m.vk, m.scan, release, m.own));
  return r;
}

inline Records operator+(Records a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lower-case letters as a US keyboard types them.
inline Records typed(const std::string& letters) {
  static constexpr WORD kScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  Records r;
  for (char c : letters) {
    const int i = c - 'a';
    r = r + tap(static_cast<WORD>('A' + i), kScan[i], static_cast<wchar_t>(c));
  }
  return r;
}

inline Records letterA() { return tap('A', 0x1E, L'a'); }
inline Records letterX() { return tap('X', 0x2D, L'x'); }

// Keypad digit keys with Num Lock on.
inline Records keypad(int digit) {
  static constexpr WORD kScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  return tap(static_cast<WORD>(VK_NUMPAD0 + digit), kScan[digit], 0, NUMLOCK_ON);
}

// A key and the records it makes, named for test listings.
struct Key {
  const char* name;
  Records records;
};
inline void PrintTo(const Key& k, std::ostream* os) { *os << k.name; }
inline std::string keyName(const ::testing::TestParamInfo<Key>& info) { return info.param.name; }

inline INPUT_RECORD event(WORD type) {
  INPUT_RECORD r{};
  r.EventType = type;
  return r;
}

// ---- Sessions and the steps they share.

inline ConsoleOptions velmora(SHORT cols = 80, SHORT rows = 25) {
  ConsoleOptions o;
  o.program = kVelmora;
  o.cols = cols;
  o.rows = rows;
  return o;
}

inline ConsoleOptions testrun(std::vector<std::string> args) {
  ConsoleOptions o;
  o.program = kTestrun;
  o.args = std::move(args);
  return o;
}

// The program has set up its console and sits in a key wait: it has left line input (single keys
// cannot be read otherwise) and then stopped changing the screen.
inline ::testing::AssertionResult waitUntilReadingKeys(ConsoleSession& s) {
  if (!s.waitUntil([&] { return (s.inputMode() & ENABLE_LINE_INPUT) == 0 || !s.running(); }) ||
      !s.running()) {
    return ::testing::AssertionFailure()
           << "the console never left line input; program " << describe(s.waitExit(kQuiet));
  }
  if (!s.waitQuiet()) return ::testing::AssertionFailure() << "the program never went quiet";
  return ::testing::AssertionSuccess();
}

// Where the page's window lies in the screen buffer: its top row there (1-based), its size and
// its left column. It is the buffer's top-left 80×25 cells unless the console refuses that, when
// it is the visible area.
struct Window {
  int top = 1;
  int rows = kWindowRows;
  int cols = kWindowCols;
  int left = 1;
  int right() const { return left + cols - 1; }
  bool holds(int row, int col) const {
    return row >= top && row < top + rows && col >= left && col <= right();
  }
};

// The result line is the last thing written before the final wait.
inline bool pageDrawn(const ConsoleSession& s, const Window& w = {}) {
  return s.rowText(w.top + 5, w.left, w.left + 17) == kPageRows[5] &&
         s.cursor() == Pos{w.top - 1 + kFinalCursor.row, w.left - 1 + kFinalCursor.col};
}

inline ::testing::AssertionResult pageUp(ConsoleSession& s, const Window& w = {}) {
  if (s.waitUntil([&] { return pageDrawn(s, w); })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no page\n" << s.screen().dump(w.rows, w.top);
}

// The program is still waiting after a quiet period.
inline ::testing::AssertionResult stillWaiting(ConsoleSession& s) {
  if (!s.waitQuiet()) return ::testing::AssertionFailure() << "the program never went quiet";
  if (!s.running()) {
    return ::testing::AssertionFailure()
           << "the program ended with " << describe(s.waitExit()) << "\n"
           << s.screenDump(kWindowRows);
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult endsWith(ConsoleSession& s, DWORD code) {
  if (const ExitStatus st = s.waitExit(); !st.exitedWith(code)) {
    return ::testing::AssertionFailure() << "program ended with " << describe(st) << "\n"
                                         << s.screenDump(kWindowRows);
  }
  return ::testing::AssertionSuccess();
}

// The console as the program found it: its modes, the colours text is written in, the cursor's
// shape and the code pages.
inline ::testing::AssertionResult terminalGivenBack(const ConsoleSession& s) {
  if (s.modes() == s.modesBefore()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the console has " << s.modes() << ", not " << s.modesBefore();
}

// A key at the final wait ends the program with status 0.
inline ::testing::AssertionResult finalKeyEndsTheRun(ConsoleSession& s) {
  s.send(letterX());
  return endsWith(s, 0);
}

// The page is drawn and the program sits in the final wait.
inline ::testing::AssertionResult runToFinalWait(ConsoleSession& s) {
  if (auto ready = waitUntilReadingKeys(s); !ready) return ready;
  s.send(letterA());
  if (auto page = pageUp(s); !page) return page;
  return stillWaiting(s);
}

// The window's rows show `rows` (blank below them), every cell black on light grey.
inline ::testing::AssertionResult windowShows(const ConsoleSession& s,
                                              const std::vector<std::string>& rows,
                                              const Window& w = {}) {
  const Screen shot = s.screen();
  for (int r = 1; r <= w.rows; ++r) {
    const std::string want = padded(r <= static_cast<int>(rows.size()) ? rows[r - 1] : "", w.cols);
    const int row = w.top - 1 + r;
    const std::string got = shot.rowText(row, w.left, w.right());
    if (got != want) {
      return ::testing::AssertionFailure()
             << "buffer row " << row << " is\n|" << got << "|\nnot\n|" << want << "|\n"
             << shot.dump(w.rows, w.top);
    }
    for (int c = w.left; c <= w.right(); ++c) {
      if (const Cell cell = shot.cell(row, c); cell.attr != kPageAttr) {
        return ::testing::AssertionFailure()
               << "cell at buffer row " << row << ", column " << c << " has attribute " << std::hex
               << cell.attr << ", not 70\n"
               << shot.dump(w.rows, w.top);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- A screen buffer that was in use before the program started: letters in yellow on blue
// everywhere, so any cell the program touches shows.

inline constexpr WORD kPatternAttr = 0x1E;

inline Cell patternCell(int row, int col) {
  return {static_cast<wchar_t>(L'a' + (row * 7 + col) % 26), kPatternAttr};
}

// Fills the whole screen buffer with the pattern and puts the cursor at `cursor`.
inline std::function<void(HANDLE)> pattern(Pos cursor) {
  return [cursor](HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    const COORD size = info.dwSize;
    // A row at a time: one call writes at most 64 KiB of cells.
    for (int r = 1; r <= size.Y; ++r) {
      std::vector<CHAR_INFO> cells;
      for (int c = 1; c <= size.X; ++c) {
        const Cell p = patternCell(r, c);
        CHAR_INFO ci{};
        ci.Char.UnicodeChar = p.ch;
        ci.Attributes = p.attr;
        cells.push_back(ci);
      }
      const SHORT y = static_cast<SHORT>(r - 1);
      SMALL_RECT row{0, y, static_cast<SHORT>(size.X - 1), y};
      WriteConsoleOutputW(out, cells.data(), COORD{size.X, 1}, COORD{0, 0}, &row);
    }
    SetConsoleCursorPosition(
        out, COORD{static_cast<SHORT>(cursor.col - 1), static_cast<SHORT>(cursor.row - 1)});
  };
}

// Every cell of the buffer for which `inside` is false still shows the pattern.
template <typename Inside>
::testing::AssertionResult patternKeptOutside(const ConsoleSession& s, Inside inside) {
  const Screen shot = s.screen();
  for (int r = 1; r <= shot.rows(); ++r) {
    for (int c = 1; c <= shot.cols(); ++c) {
      if (inside(r, c)) continue;
      const Cell got = shot.cell(r, c);
      const Cell want = patternCell(r, c);
      if (got != want) {
        return ::testing::AssertionFailure()
               << "cell at row " << r << ", column " << c << " is " << static_cast<int>(got.ch)
               << " with attribute " << std::hex << got.attr << ", was "
               << static_cast<int>(want.ch) << " with 1e\n"
               << shot.dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult patternKept(const ConsoleSession& s) {
  return patternKeptOutside(s, [](int, int) { return false; });
}

}  // namespace e2e
