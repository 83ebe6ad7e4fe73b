// The page on each kind of terminal TERM names: erased in the page's colours where the terminal
// erases in the pen's background, painted with spaces where it does not or is not known; the
// cells outside the window kept either way; and the bytes it costs on the line.
#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

// What moves the cursor: a cursor control, or carriage returns and line feeds together.
bool isMove(const std::string& token) {
  if (token[0] == '\r' || token[0] == '\n') return true;
  return token.size() > 2 && token[0] == '\x1b' && token[1] == '[' &&
         std::string_view("HfABCDGd").find(token.back()) != std::string_view::npos;
}

bool isPen(const std::string& token) {
  return token.size() > 2 && token[0] == '\x1b' && token[1] == '[' && token.back() == 'm';
}

// The first place where the cursor is moved twice with nothing drawn or erased between (a pen
// change does neither), or npos.
size_t moveAfterMove(const std::string& bytes) {
  bool lastWasMove = false;
  for (size_t i = 0; i < bytes.size();) {
    size_t end = i + 1;
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      ++end;
    } else if (bytes[i] == '\r' || bytes[i] == '\n') {
      while (end < bytes.size() && (bytes[end] == '\r' || bytes[end] == '\n')) ++end;
    }
    const std::string token = bytes.substr(i, end - i);
    if (isMove(token) && lastWasMove) return i;
    if (!isPen(token)) lastWasMove = isMove(token);
    i = end;
  }
  return std::string::npos;
}

TEST(CursorMoves, FindsAMoveAfterAMoveAndNothingElse) {
  EXPECT_EQ(moveAfterMove("\x1b[2H\x1b[2;2Hab"), 4u);
  const std::string overAPen = "ab\x1b[0;30;47m\r\n\x1b[0m\x1b[5C";
  EXPECT_EQ(moveAfterMove(overAPen), overAPen.find("\x1b[5C"));
  EXPECT_EQ(moveAfterMove("\x1b[H\x1b[0;30;47m\x1b[J\x1b[36CVelmora\r\n a\x1b[K\x1b[7H"),
            std::string::npos);
}

// The length of the last cursor placement (CSI ... H or f) in bytes[0, end), or 0.
size_t lastPlacementBefore(const std::string& bytes, size_t end) {
  size_t length = 0;
  for (size_t i = bytes.find("\x1b["); i < end; i = bytes.find("\x1b[", i + 1)) {
    size_t j = i + 2;
    while (j < end && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
    if (j < end && (bytes[j] == 'H' || bytes[j] == 'f')) length = j + 1 - i;
  }
  return length;
}

// What the page may cost, modes and all, where the terminal erases in the page's colours.
constexpr size_t kMostPageBytes = 600;

struct Kind {
  const char* name;
  std::optional<std::string> term;
  int cols;
  int rows;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class OnTerminal : public ::testing::TestWithParam<Kind> {};

TEST_P(OnTerminal, PageExactByTheCellsOutsideKeptAndTheCursorMovedOnce) {
  const Kind& k = GetParam();
  const bool bce = erasesInBackground(k.term);
  PtyOptions o = velmora(k.cols, k.rows);
  o.env = {{"TERM", k.term}};
  o.prefill = patternScreen(k.cols, k.rows, {12, 30});
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_TRUE(
      patternKeptOutside(s, [](int r, int c) { return r <= kWindowRows && c <= kWindowCols; }));
  EXPECT_EQ(s.cursor(), kFinalCursor);
  ASSERT_TRUE(finalKeyEndsTheRun(s));

  const std::string& bytes = s.received();
  const size_t twice = moveAfterMove(bytes);
  EXPECT_EQ(twice, std::string::npos) << ::testing::PrintToString(bytes.substr(twice, 24));
  // Output goes out as written: no line end carries a second CR.
  const size_t twoCrs = bytes.find("\r\r");
  EXPECT_EQ(twoCrs, std::string::npos) << ::testing::PrintToString(bytes.substr(twoCrs, 24));
  // Without bce the emulator erases in its default colours, so the cells above show that the
  // page was painted instead.
  if (bce) {
    EXPECT_LE(bytes.size(), kMostPageBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terms, OnTerminal,
    ::testing::Values(
        Kind{"Xterm256_80x25", "xterm-256color", 80, 25},
        Kind{"Xterm256_100x30", "xterm-256color", 100, 30},
        // The window as wide as the screen, not as tall: its rows erased to their end.
        Kind{"Xterm256_80x30", "xterm-256color", 80, 30}, Kind{"Linux_80x25", "linux", 80, 25},
        Kind{"Linux_100x30", "linux", 100, 30}, Kind{"Screen_80x25", "screen", 80, 25},
        Kind{"Screen_100x30", "screen", 100, 30}, Kind{"Tmux256_100x30", "tmux-256color", 100, 30},
        Kind{"Unset_80x25", std::nullopt, 80, 25},
        Kind{"Unknown_100x30", "no-such-terminal", 100, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// A resize and a continue bring the page back, cell for cell, for what the first page cost, on a
// terminal with bce and one without.
class Repaint : public ::testing::TestWithParam<Kind> {};

TEST_P(Repaint, ResizeAndContinueCostNoMoreThanTheFirstPage) {
  PtyOptions o = velmora();
  o.env = {{"TERM", GetParam().term}};
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  const size_t pageStart = s.received().size();
  s.send("a");
  ASSERT_TRUE(pageUp(s));
  ASSERT_TRUE(s.waitQuiet());
  // The first page's cursor was placed at the first wait, before the key.
  const size_t firstPage =
      s.received().size() - pageStart + lastPlacementBefore(s.received(), pageStart);
  const size_t firstRun = s.received().size();

  s.resize(60, 20);
  ASSERT_TRUE(s.waitUntil([&] {
    return s.cursor() == kFinalCursor && windowShows(s, pageClippedTo(60), 20, 60);
  })) << windowShows(s, pageClippedTo(60), 20, 60).message();
  ASSERT_TRUE(s.waitQuiet());
  size_t mark = s.received().size();
  s.resize(80, 25);
  ASSERT_TRUE(s.waitUntil([&] { return s.cursor() == kFinalCursor && windowShows(s, kPageRows); }))
      << windowShows(s, kPageRows).message();
  ASSERT_TRUE(s.waitQuiet());
  EXPECT_LE(s.received().size() - mark, firstPage) << "after the resize";

  // A continue sends the program's modes again as well: no more than the whole first run.
  s.sendSignal(SIGTSTP);
  ASSERT_TRUE(s.waitUntil([&] { return s.stopped(); }));
  ASSERT_TRUE(s.waitQuiet());
  s.showOnScreen("\x1b[0m\x1b[2J\x1b[H$ fg\r\n");
  mark = s.received().size();
  s.sendSignal(SIGCONT);
  ASSERT_TRUE(s.waitUntil([&] { return s.cursor() == kFinalCursor && windowShows(s, kPageRows); }))
      << windowShows(s, kPageRows).message();
  ASSERT_TRUE(s.waitQuiet());
  EXPECT_LE(s.received().size() - mark, firstRun) << "after the continue";
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

INSTANTIATE_TEST_SUITE_P(Terms, Repaint,
                         ::testing::Values(Kind{"Xterm256", "xterm-256color", 80, 25},
                                           Kind{"Screen", "screen", 80, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
