// Terminals too small for the page's window, and a terminal that changes size at the final wait.
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "Page.h"

namespace e2e {
namespace {

TEST(SmallScreen, FortyByTenWrapsTheTitleAndScrollsItsFirstRowAway) {
  PtySession s(velmora(40, 10));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(9, 1, 18) == kFortyByTen[8]; })) << s.screenDump();
  ASSERT_TRUE(s.waitQuiet());
  EXPECT_TRUE(windowShows(s, kFortyByTen, 10, 40));
  EXPECT_EQ(s.cursor(), (Pos{10, 1}));
  ASSERT_TRUE(s.running()) << "ended before the final key with " << describe(s.waitExit());

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(windowShows(s, kFortyByTen, 10, 40)) << "after the end";
}

struct Size {
  const char* name;
  int cols;
  int rows;
};

// Names the case in test listings instead of dumping its fields.
void PrintTo(const Size& p, std::ostream* os) { *os << p.name; }

class AnySize : public ::testing::TestWithParam<Size> {};

// However little of the page fits, the run goes to its normal end: the window (the whole screen
// when 80×25 does not fit) is cleared to the page colours, and the last line end leaves the
// cursor at the start of a row of the window.
TEST_P(AnySize, RunsToTheNormalEndInsideTheScreen) {
  const Size size = GetParam();
  PtySession s(velmora(size.cols, size.rows));
  const bool fits = size.cols >= kWindowCols && size.rows >= kWindowRows;
  const int winCols = fits ? kWindowCols : size.cols;
  const int winRows = fits ? kWindowRows : size.rows;

  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  ASSERT_TRUE(stillWaiting(s));
  s.send("x");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(0)) << describe(st);

  const Pos cursor = s.cursor();
  EXPECT_EQ(cursor.col, 1) << s.screenDump();
  EXPECT_TRUE(cursor.row >= 1 && cursor.row <= winRows) << s.screenDump();
  for (int r = 1; r <= winRows; ++r) {
    for (int c = 1; c <= winCols; ++c) {
      const Cell cell = s.cell(r, c);
      ASSERT_TRUE(cell.fg == kPageFg && cell.bg == kPageBg)
          << "cell at row " << r << ", column " << c << " has colours " << cell.fg << " on "
          << cell.bg << "\n"
          << s.screenDump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnySize,
                         ::testing::Values(Size{"OneCell1x1", 1, 1}, Size{"Tiny2x3", 2, 3},
                                           Size{"Short3x2", 3, 2}, Size{"OneRow120x1", 120, 1},
                                           Size{"OneColumn1x40", 1, 40},
                                           Size{"Narrow10x30", 10, 30},
                                           Size{"OneShort79x24", 79, 24},
                                           Size{"OneRowShort80x24", 80, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Resize, ShrinkAndGrowAtTheFinalWaitRedrawThePageFromTheProgramsOwnCopy) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  ASSERT_TRUE(pageUp(s));
  ASSERT_TRUE(s.waitQuiet());

  // The emulator keeps the top-left of what it showed, or scrolls it when it must lose rows
  // below the cursor: either way the program has to draw what fits again.
  s.resize(60, 20);
  const std::vector<std::string> clipped = pageClippedTo(60);
  ASSERT_TRUE(s.waitUntil([&] {
    return s.cursor() == kFinalCursor && windowShows(s, clipped, 20, 60);
  })) << windowShows(s, clipped, 20, 60).message();

  // Growing back brings empty cells where the emulator lost the page's right and bottom edges.
  s.resize(80, 25);
  ASSERT_TRUE(s.waitUntil([&] { return s.cursor() == kFinalCursor && windowShows(s, kPageRows); }))
      << windowShows(s, kPageRows).message();
  ASSERT_TRUE(stillWaiting(s));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(windowShows(s, kPageRows)) << "after the end";
}

// A storm of resize signals that leave the size as it was: nothing on the page changed, so
// nothing is drawn again.
TEST(Resize, SignalsThatLeaveTheSizeDrawNothing) {
  PtySession s(velmora());
  ASSERT_TRUE(runToFinalWait(s));
  const size_t mark = s.received().size();
  for (int i = 0; i < 50; ++i) s.sendSignal(SIGWINCH);
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_EQ(s.received().size(), mark) << lastBytes(s.received(), 64);

  s.resize(60, 20);
  ASSERT_TRUE(s.waitUntil([&] {
    return s.cursor() == kFinalCursor && windowShows(s, pageClippedTo(60), 20, 60);
  })) << s.screenDump();
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

}  // namespace
}  // namespace e2e
