// The end-to-end scenarios both platforms share, over Platform (see Scenarios.h). Compiled into
// the pty suite and into the pseudo console suite.
#include "Scenarios.h"

#include <regex>
#include <string>
#include <vector>

namespace e2e {
namespace {

using Session = Platform::Session;
using Options = Platform::Options;

::testing::AssertionResult endsWith(Session& s, int code) {
  if (const ExitStatus st = s.waitExit(); !st.exitedWith(code)) {
    return ::testing::AssertionFailure() << "program ended with " << describe(st) << "\n"
                                         << Platform::dump(s);
  }
  return ::testing::AssertionSuccess();
}

TEST(NormalRun, DrawsThePageAfterTheFirstKeyAndEndsAfterTheSecond) {
  Options o = velmora();
  Platform::captureStreams(o);
  Session s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(Platform::firstKey());
  ASSERT_TRUE(pageUp(s));
  EXPECT_TRUE(Platform::shows(s, kPageRows));
  ASSERT_TRUE(stillWaiting(s));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  // The page stays, the final key is not echoed onto row 7, and the console is as the program
  // found it.
  EXPECT_TRUE(Platform::shows(s, kPageRows));
  EXPECT_EQ(s.cursor(), kFinalCursor);
  EXPECT_TRUE(terminalGivenBack(s));
  // The page goes to the console alone.
  EXPECT_EQ(s.stdoutText(), "");
  EXPECT_EQ(s.stderrText(), "");
}

TEST(KeyWait, KeyTypedBeforeTheStartAnswersTheFirstWaitOnly) {
  Options o = velmora();
  o.typeahead = Platform::firstKey();
  Session s(o);
  ASSERT_TRUE(pageUp(s));
  EXPECT_TRUE(Platform::shows(s, kPageRows));
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

TEST_P(TwoStepKey, AtTheFirstWaitEndsTheProgramRightAfterThePage) {
  Session s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(Platform::keysOf(GetParam()));
  EXPECT_TRUE(endsWith(s, 0));
  EXPECT_TRUE(Platform::shows(s, kPageRows));
}

TEST(RangeFailure, TooLongWordStopsAfterTheTitleWithAReport) {
  std::string addresses[2];
  for (std::string& address : addresses) {
    Options o = testrun({kTooLongWord});
    Platform::captureStreams(o);
    Session s(o);
    ASSERT_TRUE(waitUntilReadingKeys(s));
    s.send(Platform::firstKey());
    ASSERT_TRUE(endsWith(s, 201));
    // The page was drawn, then the palindrome table overflowed before any record.
    EXPECT_TRUE(Platform::shows(s, kTitleOnly));
    EXPECT_TRUE(terminalGivenBack(s));
    const std::string err = s.stderrText();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err, m, kReport)) << ::testing::PrintToString(err);
    address = m[1];
  }
  // Relative to where the program is loaded, so the same from run to run.
  EXPECT_EQ(addresses[0], addresses[1]) << "the failing location differs between runs";
}

TEST(PageWait, PauseTooLongForTheTimerFailsBeforeAnythingIsCleared) {
  Options o = testrun({"--ujlap", "T", "656"});
  Platform::showPatternFirst(o, {12, 30});
  Platform::captureStreams(o);
  Session s(o);
  ASSERT_TRUE(endsWith(s, 201));
  EXPECT_TRUE(patternKept(s));
  EXPECT_TRUE(std::regex_match(s.stderrText(), kReport))
      << ::testing::PrintToString(s.stderrText());
}

TEST(Resize, ShrinkAndGrowAtTheFinalWaitRedrawThePageFromTheProgramsOwnCopy) {
  Session s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(Platform::firstKey());
  // The console keeps the top-left of what it showed, or scrolls it when it must lose rows below
  // the cursor: either way the program has to draw what fits again.
  Platform::resize(s, 60, 20);
  const std::vector<std::string> clipped = pageClippedTo(60);
  ASSERT_TRUE(s.waitUntil([&] {
    return s.cursor() == kFinalCursor && Platform::shows(s, clipped, 20, 60);
  })) << Platform::shows(s, clipped, 20, 60).message();

  // Growing back brings blank cells where the page's right and bottom edges were lost.
  Platform::resize(s, 80, 25);
  ASSERT_TRUE(s.waitUntil([&] {
    return s.cursor() == kFinalCursor && Platform::shows(s, kPageRows);
  })) << Platform::shows(s, kPageRows).message();
  ASSERT_TRUE(stillWaiting(s));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(Platform::shows(s, kPageRows)) << "after the end";
}

}  // namespace

namespace scenario {

void reportStartsAtTheCursorBelowTheTitle() {
  Session s(testrun({kTooLongWord}));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(Platform::firstKey());
  ASSERT_TRUE(endsWith(s, 201));
  EXPECT_EQ(s.rowText(1, 1, kWindowCols), padded(kPageRows[0], kWindowCols)) << Platform::dump(s);
  EXPECT_TRUE(s.rowText(2).starts_with("Runtime error 201 at $")) << Platform::dump(s);
}

void noConsoleEndsWithStatus1AndOneLine() {
  Session s(Platform::withoutConsole());
  ASSERT_TRUE(endsWith(s, 1));
  EXPECT_TRUE(std::regex_match(s.stderrText(), kOneLineReport))
      << ::testing::PrintToString(s.stderrText());
  EXPECT_EQ(s.stdoutText(), "");
}

void fortyByTenWrapsTheTitleAndScrollsItsFirstRowAway() {
  Session s(velmora(40, 10));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(Platform::firstKey());
  ASSERT_TRUE(s.waitUntil([&] {
    return s.cursor() == Pos{10, 1} && Platform::shows(s, kFortyByTen, 10, 40);
  })) << Platform::shows(s, kFortyByTen, 10, 40).message();
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(Platform::shows(s, kFortyByTen, 10, 40));
  EXPECT_EQ(s.cursor(), (Pos{10, 1}));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(Platform::shows(s, kFortyByTen, 10, 40)) << "after the end";
}

void runsToTheNormalEndInside(int cols, int rows) {
  Session s(velmora(cols, rows));
  const bool fits = cols >= kWindowCols && rows >= kWindowRows;
  const int winCols = fits ? kWindowCols : cols;
  const int winRows = fits ? kWindowRows : rows;

  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(Platform::firstKey());
  ASSERT_TRUE(stillWaiting(s));
  ASSERT_TRUE(finalKeyEndsTheRun(s));

  const Pos cursor = s.cursor();
  EXPECT_EQ(cursor.col, 1) << Platform::dump(s);
  EXPECT_TRUE(cursor.row >= 1 && cursor.row <= winRows) << Platform::dump(s);
  for (int r = 1; r <= winRows; ++r) {
    for (int c = 1; c <= winCols; ++c) {
      ASSERT_TRUE(Platform::inPageColours(s, r, c))
          << "cell at row " << r << ", column " << c << " is not black on light grey\n"
          << Platform::dump(s);
    }
  }
}

}  // namespace scenario
}  // namespace e2e
