// A normal run on the Windows console: the page exact to the cell and attribute, its place in
// screen buffers of several sizes, and what the program leaves behind.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/Scenarios.h"
#include "Page.h"

namespace e2e {
namespace {

// The whole run costs few console calls: the cells of each write statement in one call, the cursor
// placed only where it is seen (at the waits), the buffer's size read once.
TEST(NormalRun, MakesAtMost24ConsoleCalls) {
  ConsoleOptions o = testrun({"--console-calls"});
  o.captureStreams = true;
  ConsoleSession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_EQ(s.cursor(), kFinalCursor);
  const int calls = std::atoi(s.stdoutText().c_str());
  EXPECT_GT(calls, 0) << s.stdoutText();
  EXPECT_LE(calls, 24);
  std::printf("console calls: %d\n", calls);
}

// A positive pause stands in for the key: the page opens by itself after it, not before.
TEST(TimedPage, OpensAfterThePauseWithoutAKey) {
  ConsoleOptions o = testrun({"--ujlap", "T", "10"});
  o.prepare = pattern({12, 30});
  ConsoleSession s(o);
  Sleep(300);
  EXPECT_TRUE(patternKept(s)) << "drawn before the pause ended";
  ASSERT_TRUE(endsWith(s, 0));
  EXPECT_GE(s.lifetime(), std::chrono::milliseconds(1000));
  EXPECT_TRUE(windowShows(s, {std::string(39, ' ') + "T"}));
  EXPECT_EQ(s.cursor(), (Pos{2, 1}));
}

struct Console {
  const char* name;
  SHORT cols;  // the visible area
  SHORT rows;
  COORD buffer;     // {0, 0}: the visible area's size
  SHORT windowTop;  // the visible area's top row in the buffer, 0-based
  bool windowFits;  // a buffer of at least 80×25: the page window is its top-left 80×25 cells
  SHORT windowLeft = 0;  // the visible area's left column in the buffer, 0-based
};

void PrintTo(const Console& c, std::ostream* os) { *os << c.name; }

class WindowPlacement : public ::testing::TestWithParam<Console> {};

TEST_P(WindowPlacement, PageGoesIntoTheWindowAndNothingElseChanges) {
  const Console& c = GetParam();
  // A refused window leaves the visible area as the window.
  const Window w =
      c.windowFits ? Window{} : Window{c.windowTop + 1, c.rows, c.cols, c.windowLeft + 1};
  const Pos start{c.windowTop + 12, c.windowLeft + 30};
  ConsoleOptions o = velmora(c.cols, c.rows);
  o.buffer = c.buffer;
  o.windowTop = c.windowTop;
  o.windowLeft = c.windowLeft;
  o.prepare = pattern(start);
  ConsoleSession s(o);
  auto inWindow = [&](int r, int col) { return w.holds(r, col); };
  const SMALL_RECT view = s.visibleArea();

  ASSERT_TRUE(waitUntilReadingKeys(s));
  EXPECT_TRUE(patternKept(s)) << "drawn before the first key";
  // An accepted window puts the cursor at its top-left cell; a refused one leaves it alone.
  EXPECT_EQ(s.cursor(), (c.windowFits ? Pos{1, 1} : start));

  s.send(letterA());
  ASSERT_TRUE(pageUp(s, w));
  EXPECT_TRUE(windowShows(s, pageInWindowOf(w.cols), w));
  EXPECT_TRUE(patternKeptOutside(s, inWindow));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(windowShows(s, pageInWindowOf(w.cols), w)) << "after the end";
  EXPECT_TRUE(patternKeptOutside(s, inWindow)) << "after the end";
  if (!c.windowFits) {
    // The page is where the user looks: the console had no reason to move the view.
    const SMALL_RECT now = s.visibleArea();
    EXPECT_TRUE(now.Left == view.Left && now.Top == view.Top)
        << "the view moved from column " << view.Left + 1 << ", row " << view.Top + 1
        << " to column " << now.Left + 1 << ", row " << now.Top + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, WindowPlacement,
    ::testing::Values(
        Console{"Exactly80x25", 80, 25, {0, 0}, 0, true},
        Console{"LargerBuffer120x60On100x30", 100, 30, {120, 60}, 0, true},
        // The window is the buffer's top-left even when the user sees other rows.
        Console{"TallBuffer80x300ScrolledTo101On80x20", 80, 20, {80, 300}, 100, true},
        Console{"OneRowShort80x24", 80, 24, {0, 0}, 0, false},
        Console{"OneColumnShort79x30", 79, 30, {0, 0}, 0, false},
        // Refused by the buffer's width: output goes to the rows the user sees.
        Console{"NarrowBuffer79x60ScrolledTo31On79x30", 79, 30, {79, 60}, 30, false},
        // Seen beyond the first 1000 rows or columns: the page is still where the
        // user looks, not clipped to the cells the program keeps.
        Console{"NarrowBuffer79x3000ScrolledTo2001On79x25", 79, 25, {79, 3000}, 2000, false},
        Console{
            "ShortBuffer2000x20ScrolledToColumn1501On80x20", 80, 20, {2000, 20}, 0, false, 1500}),
    [](const auto& info) { return std::string(info.param.name); });

struct Shrunk {
  const char* name;
  SHORT cols;
  SHORT rows;
  bool beforeThePage;  // at the first wait, so that the page is drawn into the smaller buffer
};

void PrintTo(const Shrunk& c, std::ostream* os) { *os << c.name; }

class ShrunkBuffer : public ::testing::TestWithParam<Shrunk> {};

// A buffer that shrinks under the program is a resize like any other: the run goes on with what
// fits, and growing back shows the whole page again.
TEST_P(ShrunkBuffer, IsAResize) {
  const Shrunk& size = GetParam();
  ConsoleSession s(velmora());
  if (size.beforeThePage) {
    ASSERT_TRUE(waitUntilReadingKeys(s));
    s.resize(size.cols, size.rows);
    s.send(letterA());
  } else {
    ASSERT_TRUE(runToFinalWait(s));
    s.resize(size.cols, size.rows);
  }
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(windowShows(s, pageClippedTo(size.cols), {1, size.rows, size.cols}));

  s.resize(80, 25);
  ASSERT_TRUE(s.waitUntil([&] { return s.cursor() == kFinalCursor && windowShows(s, kPageRows); }))
      << windowShows(s, kPageRows).message();
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShrunkBuffer,
                         ::testing::Values(Shrunk{"FiveRows80x5AtTheFinalWait", 80, 5, false},
                                           Shrunk{"HalfWidth40x25BeforeThePage", 40, 25, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A buffer-size record that tells the size the buffer already has is no resize: the page is not
// drawn again, so a cell changed behind the program's back stays changed, and the records cost
// no more than a console call each.
TEST(BufferSizeRecord, OfTheSizeAlreadyThereDrawsNothing) {
  constexpr int kRecords = 100;
  ConsoleOptions o = testrun({"--console-calls"});
  o.captureStreams = true;
  ConsoleSession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  const Cell mark{L'#', 0x1E};
  s.write({1, 1}, mark);
  INPUT_RECORD same = event(WINDOW_BUFFER_SIZE_EVENT);
  same.Event.WindowBufferSizeEvent.dwSize = s.bufferSize();
  s.send(Records(kRecords, same) + letterX());
  ASSERT_TRUE(endsWith(s, 0));
  EXPECT_EQ(s.cell(1, 1), mark) << "the page was drawn again\n" << s.screenDump(kWindowRows);
  const int calls = std::atoi(s.stdoutText().c_str());
  EXPECT_GT(calls, 0) << s.stdoutText();
  EXPECT_LE(calls, 24 + kRecords);
  std::printf("console calls with %d such records: %d\n", kRecords, calls);
}

// What the program keeps of the screen is bounded, however large the buffer: a 9999×9999 one
// (100 million cells) costs about what 80×25 does. The key is typed ahead, since reading the
// whole buffer to see the program settle would cost the driver more than the program.
TEST(HugeBuffer, CostsAboutWhatTheVisibleAreaCosts) {
  ConsoleOptions o = velmora();
  o.buffer = {9999, 9999};
  o.typeahead = letterA();
  ConsoleSession s(o);
  ASSERT_TRUE(s.waitUntil([&] { return pageDrawn(s); })) << s.rowText(6, 1, 80);
  const SIZE_T peak = s.peakWorkingSet();
  EXPECT_LT(peak, SIZE_T{48} << 20);
  std::printf("peak working set: %.1f MB\n", static_cast<double>(peak) / (1 << 20));
  s.send(letterX());
  EXPECT_TRUE(s.waitExit().exitedWith(0));
}

TEST(SmallConsole, FortyByTenWrapsTheTitleAndScrollsItsFirstRowAway) {
  scenario::fortyByTenWrapsTheTitleAndScrollsItsFirstRowAway();
}

struct Size {
  const char* name;
  SHORT cols;
  SHORT rows;
};

void PrintTo(const Size& p, std::ostream* os) { *os << p.name; }

class AnySize : public ::testing::TestWithParam<Size> {};

// The visible area is the screen buffer here.
TEST_P(AnySize, RunsToTheNormalEndInsideTheVisibleArea) {
  scenario::runsToTheNormalEndInside(GetParam().cols, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnySize,
                         ::testing::Values(Size{"OneCell1x1", 1, 1}, Size{"OneRow120x1", 120, 1},
                                           Size{"OneColumn1x40", 1, 40},
                                           Size{"Narrow10x30", 10, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
