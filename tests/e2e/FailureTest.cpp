// The ways the program stops early: the range failure and a missing terminal.
#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "../support/Scenarios.h"
#include "Page.h"

namespace e2e {
namespace {

using Stream = PtyOptions::Stream;
using namespace std::chrono_literals;

// The source line of the first statement of `file` that contains `text`.
int lineOf(const std::string& file, const std::string& text) {
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + file);
  int n = 1;
  for (std::string line; std::getline(in, line); ++n) {
    if (line.find(text) != std::string::npos) return n;
  }
  return 0;
}

// The places addr2line gives for an address in `binary`, innermost first, each as "file:line"
// with the file's directory and whatever the tool adds after the line number (binutils 2.44 adds
// "(discriminator N)") left out. The range check's own inlined lines are left out too, so the
// first place is that of the check in the program.
std::vector<std::string> addr2line(const std::string& binary, const std::string& address) {
  const std::string command = "addr2line -i -e " + binary + " 0x" + address;
  // A directory, then the place, then anything the tool adds.
  const std::regex place(R"((.*/)?([^/ ]+:[0-9]+)( .*)?)");
  std::vector<std::string> places;
  if (FILE* out = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out)) {
      std::string line(buffer);
      line.erase(line.find_last_not_of('\n') + 1);
      std::smatch m;
      if (std::regex_match(line, m, place) && m[1].str().find("/runtime/") == std::string::npos) {
        places.push_back(m[2]);
      }
    }
    pclose(out);
  }
  return places;
}

struct Failing {
  const char* name;
  std::vector<std::string> args;
  const char* file;   // where the failing check is
  const char* check;  // its statement
};
void PrintTo(const Failing& p, std::ostream* os) { *os << p.name; }

class FailingCheck : public ::testing::TestWithParam<Failing> {};

// Each check has a location of its own: the address printed resolves to the failing check's
// line, which is the line the back-trace names first.
TEST_P(FailingCheck, AddressAndBackTraceNameTheCheck) {
  const Failing& p = GetParam();
  PtyOptions o = testrun(p.args);
  o.err = Stream::kFile;
  PtySession s(o);
  if (p.args.size() == 1) {
    ASSERT_TRUE(waitUntilReadingKeys(s));
    s.send("a");
  }
  ASSERT_TRUE(s.waitExit().exitedWith(201));
  const std::string err = s.stderrText();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, std::regex(R"(\$([0-9A-F]{8})\r\n  in \w+ at (\S+)\r\n)")))
      << err;
  const std::string named = m[2];
  const std::string file = p.file;
  EXPECT_EQ(named, file.substr(file.rfind('/') + 1) + ":" + std::to_string(lineOf(file, p.check)));
  const std::vector<std::string> resolved = addr2line(kTestrun, m[1]);
  ASSERT_FALSE(resolved.empty()) << "addr2line found nothing for " << m[1];
  EXPECT_EQ(resolved.front(), named) << "address " << m[1];
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FailingCheck,
    ::testing::Values(
        // The first pair past the table's 20 letters is (1, 21), in the inner loop.
        Failing{"TableIndex", {kTooLongWord}, "Velmora.cpp", "T(I, J) = TINIC(I, J)"},
        Failing{"SixteenBitWait",
                {"--ujlap", "T", "656"},
                "Rutinok/AltRutinok.cpp",
                "DELAY(rt::toU16("}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(RangeFailure, ReportOnTheTerminalStartsAtTheCursorBelowTheTitle) {
  scenario::reportStartsAtTheCursorBelowTheTitle();
}

TEST(NoTerminal, ExitsWithStatus1AndOneLineOnStandardError) {
  scenario::noConsoleEndsWithStatus1AndOneLine();
}

// A terminal that refuses raw mode is no terminal to draw on: said as such, with nothing asked of
// the terminal and its modes as they were.
TEST(NoTerminal, RawModeRefusedExitsWithStatus1AndOneLine) {
  PtyOptions o = velmora();
  o.err = Stream::kFile;
  o.env.emplace_back("LD_PRELOAD", REFUSE_RAW_MODE_LIB);
  // The sanitizers' runtime wants to be first; the shim only wraps tcsetattr().
  o.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
  PtySession s(o);
  const ExitStatus st = s.waitExit();
  EXPECT_TRUE(st.exitedWith(1)) << describe(st);
  EXPECT_TRUE(std::regex_match(s.stderrText(), std::regex("velmora: [^\n]+\n")))
      << ::testing::PrintToString(s.stderrText());
  EXPECT_EQ(s.received(), "");
  EXPECT_TRUE(sameTermios(s.termiosBefore(), s.termiosNow()));
}

}  // namespace
}  // namespace e2e
