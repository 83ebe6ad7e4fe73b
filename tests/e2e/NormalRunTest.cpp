// A normal run of the program: the page, its place on terminals of several sizes, and what the
// program leaves behind.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Page.h"

namespace e2e {
namespace {

TEST(NormalRun, LeavesTheTerminalSettingsAndColoursAsItFoundThem) {
  PtySession s(velmora());
  ASSERT_TRUE(runToEnd(s));
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_TRUE(s.received().ends_with(kPenReset)) << "last bytes: " << lastBytes(s.received());
}

TEST(NormalRun, WritesNothingToStandardOutput) {
  PtyOptions o = velmora();
  o.out = PtyOptions::Stream::kFile;
  PtySession s(o);
  ASSERT_TRUE(runToEnd(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_EQ(s.stdoutText(), "");
}

// Other words through the test driver: the result line follows an odd number of records on the
// next row, and an even number (none included) leaves an empty row before it.
struct Word {
  const char* name;
  const char* word;
  std::vector<std::string> rows;
  Pos finalCursor;
};

void PrintTo(const Word& w, std::ostream* os) { *os << w.name; }

class OtherWords : public ::testing::TestWithParam<Word> {};

TEST_P(OtherWords, ResultLineAfterTheRecords) {
  const Word& w = GetParam();
  PtySession s(testrun({w.word}));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  ASSERT_TRUE(s.waitUntil([&] { return s.cursor() == w.finalCursor && windowShows(s, w.rows); }))
      << windowShows(s, w.rows).message();
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

INSTANTIATE_TEST_SUITE_P(Words, OtherWords,
                         ::testing::Values(Word{"OddRecords",
                                                "racecarxyz",
                                                {kPageRows[0],
                                                 padded(" 3.. 5   3-betüs(cec)▒", 40) +
                                                     " 2.. 6   5-betüs(aceca)▒",
                                                 " 1.. 7   7-betüs(racecar)▒", "4=racecar x y z"},
                                                {5, 1}},
                                           Word{"Empty", "", {kPageRows[0], "", "0="}, {4, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Terminal {
  const char* name;
  int cols;
  int rows;
  bool windowFits;  // at least 80×25: the page window is the top-left 80×25 cells
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Terminal& p, std::ostream* os) { *os << p.name; }

class WindowPlacement : public ::testing::TestWithParam<Terminal> {};

TEST_P(WindowPlacement, PageGoesIntoTheWindowAndNothingElseChanges) {
  const Terminal t = GetParam();
  const Pos start{12, 30};
  PtyOptions o = velmora(t.cols, t.rows);
  o.prefill = patternScreen(t.cols, t.rows, start);
  PtySession s(o);
  // A refused window leaves the whole screen as the window.
  const int winCols = t.windowFits ? kWindowCols : t.cols;
  const int winRows = t.windowFits ? kWindowRows : t.rows;
  auto inWindow = [&](int r, int c) { return r <= winRows && c <= winCols; };

  // An accepted window puts the cursor at its top-left cell; a refused one leaves it alone.
  if (t.windowFits) {
    ASSERT_TRUE(s.waitUntil([&] { return s.cursor() == Pos{1, 1}; })) << s.screenDump();
  }
  ASSERT_TRUE(waitUntilReadingKeys(s));
  EXPECT_TRUE(patternKept(s)) << "drawn before the first key";
  EXPECT_EQ(s.cursor(), (t.windowFits ? Pos{1, 1} : start));
  ASSERT_TRUE(s.running()) << describe(s.waitExit());

  s.send("a");
  ASSERT_TRUE(pageUp(s));
  EXPECT_TRUE(windowShows(s, pageInWindowOf(winCols), winRows, winCols));
  EXPECT_TRUE(patternKeptOutside(s, inWindow));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(windowShows(s, pageInWindowOf(winCols), winRows, winCols)) << "after the end";
  EXPECT_TRUE(patternKeptOutside(s, inWindow)) << "after the end";
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowPlacement,
                         ::testing::Values(Terminal{"Exactly80x25", 80, 25, true},
                                           Terminal{"Larger100x30", 100, 30, true},
                                           Terminal{"OneRowShort80x24", 80, 24, false},
                                           Terminal{"OneColumnShort79x30", 79, 30, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
