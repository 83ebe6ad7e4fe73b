// The ways the program stops early: the range failure and a missing terminal.
#include <ostream>
#include <regex>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

using Stream = PtyOptions::Stream;
using namespace std::chrono_literals;

// The range-failure report: the code and the failing location, a back-trace, an empty line.
const std::regex kReport(R"(Runtime error 201 at \$([0-9A-F]{8})\r\n(?:[^\r\n]+\r\n)+\r\n)");

// One letter more than the tables hold.
const std::string kTooLongWord = "abcdefghijklmnopqrstu";

TEST(RangeFailure, TooLongWordStopsAfterTheTitleWithAReport) {
  std::string addresses[2];
  for (std::string& address : addresses) {
    PtyOptions o = testrun({kTooLongWord});
    o.err = Stream::kFile;
    PtySession s(o);
    ASSERT_TRUE(waitUntilReadingKeys(s));
    s.type("a");
    const ExitStatus st = s.waitExit();
    ASSERT_TRUE(st.exitedWith(201)) << describe(st);
    // The page was drawn, then the palindrome table overflowed before any record.
    EXPECT_TRUE(windowShows(s, kTitleOnly));
    EXPECT_TRUE(sameTermios(s.termiosBefore(), s.termiosNow()));
    const std::string err = s.stderrText();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err, m, kReport)) << ::testing::PrintToString(err);
    address = m[1];
  }
  EXPECT_EQ(addresses[0], addresses[1]) << "the failing location differs between runs";
}

TEST(RangeFailure, ReportOnTheTerminalStartsAtTheCursorBelowTheTitle) {
  PtySession s(testrun({kTooLongWord}));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.type("a");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(201)) << describe(st);
  EXPECT_EQ(s.rowText(1), padded(kPageRows[0], 80)) << s.screenDump();
  EXPECT_TRUE(s.rowText(2).starts_with("Runtime error 201 at $")) << s.screenDump();
}

TEST(PageWait, PauseTooLongForTheTimerFailsBeforeAnythingIsCleared) {
  PtyOptions o = testrun({"--ujlap", "T", "656"});
  o.prefill = patternScreen(80, 25, {12, 30});
  o.err = Stream::kFile;
  PtySession s(o);
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(201)) << describe(st);
  EXPECT_TRUE(patternKept(s));
  EXPECT_TRUE(std::regex_match(s.stderrText(), kReport))
      << ::testing::PrintToString(s.stderrText());
}

struct Title {
  const char* name;
  const char* title;
  std::string row1;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Title& p, std::ostream* os) { *os << p.name; }

class TimedPage : public ::testing::TestWithParam<Title> {};

// A positive pause stands in for the key: the page opens by itself after it.
TEST_P(TimedPage, OpensAfterThePauseWithoutAKey) {
  PtySession s(testrun({"--ujlap", GetParam().title, "1"}));
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(0)) << describe(st);
  EXPECT_GE(s.elapsed(), 100ms);
  EXPECT_TRUE(windowShows(s, {GetParam().row1}));
  EXPECT_EQ(s.cursor(), (Pos{2, 1}));
}

INSTANTIATE_TEST_SUITE_P(Titles, TimedPage,
                         ::testing::Values(Title{"OneLetter", "T", std::string(39, ' ') + "T"},
                                           Title{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoTerminal, ExitsWithStatus1AndOneLineOnStandardError) {
  PtyOptions o = velmora();
  o.controllingTerminal = false;
  o.in = Stream::kDevNull;
  o.out = Stream::kFile;
  o.err = Stream::kFile;
  PtySession s(o);
  const ExitStatus st = s.waitExit();
  EXPECT_TRUE(st.exitedWith(1)) << describe(st);
  EXPECT_TRUE(std::regex_match(s.stderrText(), std::regex("[^\n]+\n")))
      << ::testing::PrintToString(s.stderrText());
  EXPECT_EQ(s.stdoutText(), "");
}

}  // namespace
}  // namespace e2e
