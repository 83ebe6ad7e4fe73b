// The ways the program stops early on Windows: the range failure and no console at all.
#include <algorithm>
#include <regex>
#include <string>

#include "../support/Scenarios.h"
#include "Page.h"

namespace e2e {
namespace {

// The test program copied into a folder of the given name in the temporary folder, for as long as
// the copy lives.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::wstring& folder) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = temp + folder;
    file_ = folder_ + L"\\velmora-testrun.exe";
    CreateDirectoryW(folder_.c_str(), nullptr);
    copied_ = CopyFileW(widen(testrunWindowsPath()).c_str(), file_.c_str(), FALSE) != 0;
  }
  ~ProgramCopy() {
    DeleteFileW(file_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  bool copied() const { return copied_; }
  std::string path() const { return narrow(file_); }

 private:
  static std::string testrunWindowsPath() {
    std::string path = "Z:" + kTestrun;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  std::wstring folder_, file_;
  bool copied_ = false;
};

class RangeFailureFrom : public ::testing::TestWithParam<const wchar_t*> {};

// The back-trace reads the program's own file, whatever its folder is called: here names with
// characters that no ANSI code page of the system has together with ASCII.
TEST_P(RangeFailureFrom, FolderOutsideTheAnsiCodePageKeepsTheBackTrace) {
  const ProgramCopy copy(GetParam());
  ASSERT_TRUE(copy.copied()) << "error " << GetLastError();
  ConsoleOptions o = testrun({kTooLongWord});
  o.program = copy.path();
  o.captureStreams = true;
  ConsoleSession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(letterA());
  ASSERT_TRUE(endsWith(s, 201));
  EXPECT_TRUE(std::regex_match(s.stderrText(), kReport))
      << ::testing::PrintToString(s.stderrText());
}

INSTANTIATE_TEST_SUITE_P(Folders, RangeFailureFrom,
                         ::testing::Values(L"dir_\u0151", L"dir_\u8DEF\u5F84"),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "Hungarian" : "Chinese");
                         });

TEST(RangeFailure, ReportOnTheConsoleStartsAtTheCursorBelowTheTitle) {
  scenario::reportStartsAtTheCursorBelowTheTitle();
}

// A Ctrl+C as the report starts ends the program, and the console's colours are its own again,
// not the page's the report is written in.
TEST(RangeFailure, CtrlCAsTheReportStartsLeavesTheConsolesColours) {
  ConsoleSession s(testrun({"--ctrl-c-at-report"}));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(letterA());
  ASSERT_TRUE(endsWith(s, kControlCExit));
  EXPECT_TRUE(terminalGivenBack(s));
}

TEST(NoConsole, ExitsWithStatus1AndOneLineOnStandardError) {
  scenario::noConsoleEndsWithStatus1AndOneLine();
}

// A console that refuses the program's input mode is no console to draw on: the start says so and
// leaves nothing of its own behind, no Ctrl handler and the console's modes as they were.
TEST(NoConsole, RefusedInputModeLeavesNoCtrlHandlerBehind) {
  ConsoleOptions o = testrun({"--refused-mode"});
  ConsoleSession s(o);
  EXPECT_TRUE(endsWith(s, 7));
  EXPECT_EQ(s.modes(), s.modesBefore());
}

}  // namespace
}  // namespace e2e
