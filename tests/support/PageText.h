// The Velmora page as a user sees it, whatever console shows it: the rows after a normal run,
// the page in a window narrower than 80 columns and on a 40x10 screen. Written from what the
// program promises, not from its code.
#pragma once

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "Utf8.h"

namespace e2e {

using testing_support::cellCount;
using testing_support::cellsOf;
using testing_support::continuationByte;
using testing_support::firstCells;

inline constexpr int kWindowCols = 80;
inline constexpr int kWindowRows = 25;

// Rows 1..7 of the page after a normal run; every later row is blank. Trailing blanks are implied.
inline const std::vector<std::string> kPageRows = {
    "                                    Velmora",
    " 2.. 3   2-betüs(bb)▒                    1.. 4   4-betüs(abba)▒",
    " 3.. 7   5-betüs(bakab)▒                 6.. 8   3-betüs(aba)▒",
    " 8..10   3-betüs(ada)▒                  10..12   3-betüs(ara)▒",
    "",
    "5=abba k aba d ara",
    "",
};
inline const std::vector<std::string> kTitleOnly = {kPageRows[0]};

// On 40x10 the 80x25 window is refused and the whole screen is the window. The title, 36 blanks
// and "Velmora", fills row 1 up to "Velm" and wraps "ora" onto row 2; each record is exactly 40
// columns, so the six take rows 3..8 and leave the cursor at the start of row 9. The line end
// before the result moves it to row 10, where the result goes, and the result's own line end
// scrolls the window up a row: the first row of the title leaves the screen.
inline const std::vector<std::string> kFortyByTen = {
    "ora",
    " 2.. 3   2-betüs(bb)▒",
    " 1.. 4   4-betüs(abba)▒",
    " 3.. 7   5-betüs(bakab)▒",
    " 6.. 8   3-betüs(aba)▒",
    " 8..10   3-betüs(ada)▒",
    "10..12   3-betüs(ara)▒",
    "",
    "5=abba k aba d ara",
    "",
};

// One letter more than the tables hold: the run fails its range check after the title.
inline const std::string kTooLongWord = "abcdefghijklmnopqrstu";

// The range-failure report: the code and the failing location, a back-trace, an empty line.
inline const std::regex kReport(R"(Runtime error 201 at \$([0-9A-F]{8})\r\n(?:[^\r\n]+\r\n)+\r\n)");

// What the program says when it cannot go on: one line on standard error, in its own name. The
// line ends as the platform's text files end their lines.
#ifdef _WIN32
inline const std::regex kOneLineReport("velmora: [^\r\n]+\r\n");
#else
inline const std::regex kOneLineReport("velmora: [^\r\n]+\n");
#endif

// `text` followed by blanks up to `cells` cells.
inline std::string padded(const std::string& text, int cells) {
  return text + std::string(static_cast<size_t>(std::max(0, cells - cellCount(text))), ' ');
}

// The page in a window of `cols` columns that was drawn wider first: each row clipped at the
// window's edge, nothing wrapped onto other rows.
inline std::vector<std::string> pageClippedTo(int cols) {
  std::vector<std::string> rows;
  rows.reserve(kPageRows.size());
  for (const std::string& row : kPageRows) rows.push_back(firstCells(row, cols));
  return rows;
}

// The page as it shows in a window narrower than the page: the records wrap at the window's edge.
inline std::vector<std::string> pageInWindowOf(int cols) {
  if (cols >= kWindowCols) return kPageRows;
  std::vector<std::string> cells;  // the three record rows as one run of cells
  for (int r = 1; r <= 3; ++r) {
    for (std::string& cell : cellsOf(padded(kPageRows[r], kWindowCols))) cells.push_back(cell);
  }
  std::vector<std::string> rows = {kPageRows[0]};
  for (size_t i = 0; i < cells.size(); i += static_cast<size_t>(cols)) {
    std::string line;
    for (size_t j = i; j < std::min(cells.size(), i + static_cast<size_t>(cols)); ++j) {
      line += cells[j];
    }
    rows.push_back(line);
  }
  // The records end inside a row here, so the line end before the result leaves no empty row.
  rows.push_back(kPageRows[5]);
  return rows;
}

}  // namespace e2e
