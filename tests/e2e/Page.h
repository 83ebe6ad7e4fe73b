// What the Velmora page looks like on a terminal, and the steps every end-to-end test shares.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "../support/PageText.h"
#include "PtySession.h"

namespace e2e {

inline const std::string kVelmora = VELMORA_BIN;
inline const std::string kTestrun = VELMORA_TESTRUN_BIN;

// The page colours: black on light grey.
inline constexpr int kPageFg = 0;
inline constexpr int kPageBg = 7;

// Where the cursor waits for the final key.
inline constexpr Pos kFinalCursor{7, 1};

// What the program writes last at every end: the pen reset.
inline const std::string kPenReset = "\x1b[m";

// The tail of what was received, printable, for failure messages.
inline std::string lastBytes(const std::string& bytes, size_t n = 32) {
  return ::testing::PrintToString(bytes.substr(bytes.size() - std::min(bytes.size(), n)));
}

// A terminal mode the program switches on and must give back: the form that switches it on, and
// every form of the ones that give it back (some give back a level the terminal told).
struct ModeForms {
  const char* name;
  std::string on;
  std::regex any;  // the on form and the off forms
};

inline const ModeForms kModesGivenBack[] = {
    {"the kitty flags", "\x1b[>31u", std::regex(R"(\x1b\[(>31|<1)u)")},
    {"modifyOtherKeys", "\x1b[>4;2m", std::regex(R"(\x1b\[>4(;[0-9]+)?m)")},
    {"key records (9001)", "\x1b[?9001h", std::regex(R"(\x1b\[\?9001[hl])")},
};

// Each time the mode was switched on, it was given back before it was switched on again, and it
// was given back at the end.
inline ::testing::AssertionResult modeGivenBack(const std::string& bytes, const ModeForms& mode) {
  size_t n = 0;
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), mode.any), end; it != end; ++it, ++n) {
    if ((n % 2 == 0) != (it->str() == mode.on)) {
      return ::testing::AssertionFailure()
             << mode.name << ": " << ::testing::PrintToString(it->str()) << " at byte "
             << it->position() << " is out of turn";
    }
  }
  if (n % 2 != 0) return ::testing::AssertionFailure() << mode.name << " was not given back";
  return ::testing::AssertionSuccess();
}

// The terminal as the program found it: its settings (line mode, echo, the keys that send
// signals) equal to what they were before, every mode it asked for given back, and the pen reset
// as the last thing written, right after the kitty flags' pop (a range failure's report may
// follow, reset after it in its turn).
inline ::testing::AssertionResult terminalGivenBack(const PtySession& s) {
  if (!sameTermios(s.termiosBefore(), s.termiosNow())) {
    return ::testing::AssertionFailure() << "the terminal's settings were not given back";
  }
  const std::string& bytes = s.received();
  for (const ModeForms& mode : kModesGivenBack) {
    if (auto back = modeGivenBack(bytes, mode); !back) return back;
  }
  const bool pushed = bytes.find("\x1b[>31u") != std::string::npos;
  // Where the keys' forms were changed and the terminal answers, the device attributes are asked
  // once more after the undo, so that what it sent before it saw the undo is read.
  const bool askedAfter = pushed && bytes.ends_with(kPenReset + "\x1b[c");
  if ((pushed && bytes.find("\x1b[<1u" + kPenReset) == std::string::npos) ||
      !(bytes.ends_with(kPenReset) || askedAfter)) {
    return ::testing::AssertionFailure() << "the pen was not reset last: " << lastBytes(bytes);
  }
  return ::testing::AssertionSuccess();
}

// A key as the bytes a terminal sends for it, named for test listings.
struct KeyBytes {
  const char* name;
  const char* bytes;
};
inline void PrintTo(const KeyBytes& k, std::ostream* os) { *os << k.name; }

inline PtyOptions velmora(int cols = 80, int rows = 25) {
  PtyOptions o;
  o.argv = {kVelmora};
  o.cols = cols;
  o.rows = rows;
  return o;
}

inline PtyOptions testrun(std::vector<std::string> args, int cols = 80, int rows = 25) {
  PtyOptions o;
  o.argv = {kTestrun};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cols = cols;
  o.rows = rows;
  return o;
}

// The program has set up its terminal and sits in a key wait: it has left line mode (single keys
// cannot be read otherwise) and then stopped writing.
inline ::testing::AssertionResult waitUntilReadingKeys(PtySession& s) {
  if (!s.waitUntil([&] { return (s.termiosNow().c_lflag & ICANON) == 0; })) {
    return ::testing::AssertionFailure()
           << "the terminal never left line mode; program " << describe(s.waitExit(kQuiet));
  }
  if (!s.waitQuiet()) return ::testing::AssertionFailure() << "the program never went quiet";
  return ::testing::AssertionSuccess();
}

// The result line is the last thing written before the final wait.
inline bool pageDrawn(const PtySession& s) {
  return s.rowText(6, 1, 18) == kPageRows[5] && s.cursor() == kFinalCursor;
}

// The page appears, its result line last.
inline ::testing::AssertionResult pageUp(PtySession& s) {
  if (s.waitUntil([&] { return pageDrawn(s); })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no page\n" << s.screenDump();
}

// The program is still waiting after a quiet period.
inline ::testing::AssertionResult stillWaiting(PtySession& s) {
  if (!s.waitQuiet()) return ::testing::AssertionFailure() << "the program never went quiet";
  if (!s.running()) {
    return ::testing::AssertionFailure()
           << "the program ended with " << describe(s.waitExit()) << "\n"
           << s.screenDump();
  }
  return ::testing::AssertionSuccess();
}

// The page is drawn and the program sits in the final wait.
inline ::testing::AssertionResult runToFinalWait(PtySession& s) {
  if (auto ready = waitUntilReadingKeys(s); !ready) return ready;
  s.send("a");
  if (auto page = pageUp(s); !page) return page;
  return stillWaiting(s);
}

// A key at the final wait ends the program with status 0.
inline ::testing::AssertionResult finalKeyEndsTheRun(PtySession& s) {
  s.send("x");
  if (const ExitStatus st = s.waitExit(); !st.exitedWith(0)) {
    return ::testing::AssertionFailure() << "program ended with " << describe(st);
  }
  return ::testing::AssertionSuccess();
}

// First key, the page, second key, the end.
inline ::testing::AssertionResult runToEnd(PtySession& s) {
  if (auto ready = waitUntilReadingKeys(s); !ready) return ready;
  s.send("a");
  if (auto page = pageUp(s); !page) return page;
  return finalKeyEndsTheRun(s);
}

// Rows 1..windowRows, columns 1..windowCols show `rows` (blank below them), every cell black on
// light grey.
inline ::testing::AssertionResult windowShows(const PtySession& s,
                                              const std::vector<std::string>& rows,
                                              int windowRows = kWindowRows,
                                              int windowCols = kWindowCols) {
  for (int r = 1; r <= windowRows; ++r) {
    const std::string want =
        padded(r <= static_cast<int>(rows.size()) ? rows[r - 1] : "", windowCols);
    const std::string got = s.rowText(r, 1, windowCols);
    if (got != want) {
      return ::testing::AssertionFailure()
             << "row " << r << " is\n|" << got << "|\nnot\n|" << want << "|\n"
             << s.screenDump();
    }
  }
  for (int r = 1; r <= windowRows; ++r) {
    for (int c = 1; c <= windowCols; ++c) {
      const Cell cell = s.cell(r, c);
      if (cell.fg != kPageFg || cell.bg != kPageBg) {
        return ::testing::AssertionFailure()
               << "cell at row " << r << ", column " << c << " ('" << cell.ch << "') has colours "
               << cell.fg << " on " << cell.bg << ", not 0 on 7";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A screen that was in use before the program started: letters in yellow on blue everywhere, so
// any cell the program touches shows.
inline Cell patternCell(int row, int col) {
  return {std::string(1, static_cast<char>('a' + (row * 7 + col) % 26)), 3, 4};
}

inline std::string patternScreen(int cols, int rows, Pos cursor) {
  std::string bytes = "\x1b[33;44m";
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) bytes += patternCell(r, c).ch;
  }
  // The last cell leaves the cursor pending at the bottom-right: nothing scrolls.
  bytes += "\x1b[0m\x1b[" + std::to_string(cursor.row) + ";" + std::to_string(cursor.col) + "H";
  return bytes;
}

// Every cell for which `inside` is false still shows the pattern, colours included.
template <typename Inside>
::testing::AssertionResult patternKeptOutside(const PtySession& s, Inside inside) {
  for (int r = 1; r <= s.rows(); ++r) {
    for (int c = 1; c <= s.cols(); ++c) {
      if (inside(r, c)) continue;
      const Cell got = s.cell(r, c);
      const Cell want = patternCell(r, c);
      if (got != want) {
        return ::testing::AssertionFailure()
               << "cell at row " << r << ", column " << c << " is '" << got.ch << "' " << got.fg
               << " on " << got.bg << ", was '" << want.ch << "' 3 on 4\n"
               << s.screenDump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult patternKept(const PtySession& s) {
  return patternKeptOutside(s, [](int, int) { return false; });
}

}  // namespace e2e
