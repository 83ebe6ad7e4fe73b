// No way out leaves the terminal broken and no noted event waits for a key: signals while the
// program writes or restores (write() slowed by a preloaded shim to widen those windows), broken
// and closed standard streams, signals ignored from the start, a terminal no real one matches,
// and an exception nobody catches.
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CallLog.h"
#include "Page.h"

namespace e2e {
namespace {

using Stream = PtyOptions::Stream;
using namespace std::chrono_literals;

const std::string kPop = "\x1b[<1u";

// Each write() to the terminal (only those containing `match`, when given) takes `ms` longer.
void slowWrites(PtyOptions& o, int ms, const std::string& match = "") {
  o.env.emplace_back("LD_PRELOAD", SLOW_WRITE_LIB);
  o.env.emplace_back("SLOW_WRITE_MS", std::to_string(ms));
  if (!match.empty()) o.env.emplace_back("SLOW_WRITE_MATCH", match);
  // The sanitizers' runtime wants to be first; the shim only wraps write().
  o.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
}

::testing::AssertionResult endedBy(const ExitStatus& st, ExitStatus::Kind kind, int value) {
  if (st.kind == kind && st.value == value) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(st);
}

TEST(ResizeWhileWriting, IsRepaintedAtOnceWithoutAKey) {
  PtyOptions o = velmora();
  slowWrites(o, 120);
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  const size_t mark = s.received().size();
  s.send("a");
  // The page's first write statement has reached the terminal; the program is inside a write.
  ASSERT_TRUE(s.waitUntil([&] { return s.received().size() > mark; }));
  s.resize(60, 20);
  const std::vector<std::string> cut = pageClippedTo(60);
  EXPECT_TRUE(s.waitUntil([&] {
    return s.cursor() == kFinalCursor && windowShows(s, cut, 20, 60);
  })) << windowShows(s, cut, 20, 60).message();
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

struct Signal {
  const char* name;
  int sig;
  ExitStatus::Kind kind;
  int value;
};
void PrintTo(const Signal& p, std::ostream* os) { *os << p.name; }

class SignalDuringTheFinalRestore : public ::testing::TestWithParam<Signal> {};

// The restore is carried out whole before the signal takes effect; a stop asked for then is not
// carried out, and no mode is entered again on the way out.
TEST_P(SignalDuringTheFinalRestore, LeavesTheTerminalAsItWas) {
  PtyOptions o = velmora();
  slowWrites(o, 400, kPop);
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  const size_t mark = s.received().size();
  s.send("x");
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find(kPop, mark) != std::string::npos; }));
  s.sendSignal(GetParam().sig);
  EXPECT_TRUE(endedBy(s.waitExit(), GetParam().kind, GetParam().value));
  EXPECT_TRUE(terminalGivenBack(s));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringTheFinalRestore,
    ::testing::Values(Signal{"Int", SIGINT, ExitStatus::Kind::kSignalled, SIGINT},
                      Signal{"Term", SIGTERM, ExitStatus::Kind::kSignalled, SIGTERM},
                      Signal{"Tstp", SIGTSTP, ExitStatus::Kind::kExited, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignalAtStart, JustAfterTheFlagsArePushedPopsThem) {
  PtyOptions o = velmora();
  slowWrites(o, 400, "\x1b[>");
  PtySession s(o);
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[>") != std::string::npos; }));
  s.sendSignal(SIGINT);
  EXPECT_TRUE(endedBy(s.waitExit(), ExitStatus::Kind::kSignalled, SIGINT));
  EXPECT_TRUE(terminalGivenBack(s));
}

struct BrokenStderr {
  const char* name;
  bool rangeFailure;  // else the terminal goes away at the final wait
  int status;
};
void PrintTo(const BrokenStderr& p, std::ostream* os) { *os << p.name; }

class StderrToAPipeWithoutReader : public ::testing::TestWithParam<BrokenStderr> {};

// Like `velmora 2>&1 | true`: the message cannot be written, the status stays the program's own.
// A terminal gone takes nothing more, so what the program gave back is judged by its calls.
TEST_P(StderrToAPipeWithoutReader, KeepsTheStatusAndRestoresTheTerminal) {
  const BrokenStderr& p = GetParam();
  PtyOptions o = p.rangeFailure ? testrun({kTooLongWord}) : velmora();
  o.err = Stream::kBrokenPipe;
  const CallLog log;
  if (!p.rangeFailure) log.preloadInto(o);
  PtySession s(o);
  if (p.rangeFailure) {
    ASSERT_TRUE(waitUntilReadingKeys(s));
    s.send("a");
  } else {
    ASSERT_TRUE(runToFinalWait(s));
    s.closeMaster();
  }
  EXPECT_TRUE(endedBy(s.waitExit(), ExitStatus::Kind::kExited, p.status));
  if (p.rangeFailure) {
    EXPECT_TRUE(terminalGivenBack(s));
  } else {
    EXPECT_TRUE(givenBackInCalls(log.calls(), s.termiosBefore()));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, StderrToAPipeWithoutReader,
                         ::testing::Values(BrokenStderr{"RangeFailure", true, 201},
                                           BrokenStderr{"TerminalGone", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedStreams, StderrClosedSendsTheReportNowhereNotToTheTerminal) {
  PtyOptions o = testrun({kTooLongWord});
  o.err = Stream::kClosed;
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  EXPECT_TRUE(endedBy(s.waitExit(), ExitStatus::Kind::kExited, 201));
  EXPECT_EQ(s.received().find("Runtime error"), std::string::npos) << s.screenDump();
  EXPECT_TRUE(terminalGivenBack(s));
}

TEST(ClosedStreams, StdinAndStdoutClosedChangeNothing) {
  PtyOptions o = velmora();
  o.in = Stream::kClosed;
  o.out = Stream::kClosed;
  PtySession s(o);
  ASSERT_TRUE(runToEnd(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_TRUE(terminalGivenBack(s));
}

// As nohup leaves SIGHUP, and a shell without job control SIGINT and SIGQUIT for a job started
// with `&`: signals meant for others.
TEST(IgnoredAtStart, SignalsStayIgnored) {
  PtyOptions o = velmora();
  o.ignoredSignals = {SIGHUP, SIGINT, SIGQUIT};
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  for (int sig : o.ignoredSignals) s.sendSignal(sig);
  ASSERT_TRUE(stillWaiting(s));
  ASSERT_TRUE(runToEnd(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
}

struct KeyOfAnIgnoredSignal {
  const char* name;
  int sig;
  const char* bytes;
};
void PrintTo(const KeyOfAnIgnoredSignal& p, std::ostream* os) { *os << p.name; }

class KeyOfAnIgnoredSignalIsAKey : public ::testing::TestWithParam<KeyOfAnIgnoredSignal> {};

// The signal raises nothing, so the key is one like any other: it answers both waits.
TEST_P(KeyOfAnIgnoredSignalIsAKey, AnswersBothWaits) {
  PtyOptions o = velmora();
  o.ignoredSignals = {GetParam().sig};
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(GetParam().bytes);
  ASSERT_TRUE(pageUp(s));
  s.send(GetParam().bytes);
  EXPECT_TRUE(endedBy(s.waitExit(), ExitStatus::Kind::kExited, 0));
  EXPECT_TRUE(terminalGivenBack(s));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOfAnIgnoredSignalIsAKey,
                         ::testing::Values(KeyOfAnIgnoredSignal{"CtrlC", SIGINT, "\x03"},
                                           KeyOfAnIgnoredSignal{"CtrlBackslash", SIGQUIT, "\x1c"},
                                           KeyOfAnIgnoredSignal{"CtrlZ", SIGTSTP, "\x1a"},
                                           // As the kitty keyboard protocol sends them.
                                           KeyOfAnIgnoredSignal{"KittyCtrlC", SIGINT, "\x1b[99;5u"},
                                           KeyOfAnIgnoredSignal{"KittyCtrlBackslash", SIGQUIT,
                                                                "\x1b[92;5u"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A mask inherited from the parent: the signals the program handles reach it all the same.
TEST(BlockedAtStart, ResizeRepaintsAndCtrlCEnds) {
  PtyOptions o = velmora();
  o.blockedSignals = {SIGINT, SIGTERM, SIGWINCH, SIGTSTP, SIGCONT, SIGHUP};
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  s.resize(60, 20);
  const std::vector<std::string> cut = pageClippedTo(60);
  EXPECT_TRUE(s.waitUntil([&] { return windowShows(s, cut, 20, 60); }))
      << windowShows(s, cut, 20, 60).message();
  s.send("\x03");
  EXPECT_TRUE(endedBy(s.waitExit(), ExitStatus::Kind::kSignalled, SIGINT));
  EXPECT_TRUE(terminalGivenBack(s));
}

// The terminal takes no output (Ctrl+S, a reader that stopped reading): the modes come back at
// once and the signal ends the program, though the bytes that undo the rest cannot be written.
TEST(OutputStopped, TermEndsTheProgramWithTheModesBack) {
  PtySession s(velmora());
  ASSERT_TRUE(runToFinalWait(s));
  s.stopOutput();
  s.sendSignal(SIGTERM);
  EXPECT_TRUE(endedBy(s.waitExit(2000ms), ExitStatus::Kind::kSignalled, SIGTERM));
  // The terminal takes no bytes: only its settings can be given back.
  EXPECT_TRUE(sameTermios(s.termiosBefore(), s.termiosNow()));
}

// A size no terminal has would cost the screen model gigabytes: under a memory limit the old
// program died of it with the terminal raw.
TEST(HugeReportedSize, IsBoundedAndTheRunEndsNormally) {
  if (VELMORA_SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  PtyOptions o = velmora();
  o.argv = {"/usr/bin/prlimit", "--as=1073741824", kVelmora};
  o.reportedCols = o.reportedRows = 65535;
  PtySession s(o);
  ASSERT_TRUE(runToEnd(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_TRUE(terminalGivenBack(s));
}

// A fault in the program is left to the system: no restore from a state not to be trusted, and
// no handler that runs the faulting instruction for ever.
TEST(RealFault, EndsTheProgramByThatSignal) {
  PtySession s(testrun({"--fault"}));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  EXPECT_TRUE(endedBy(s.waitExit(), ExitStatus::Kind::kSignalled, SIGILL));
}

TEST(UncaughtException, EndsByAbortWithTheTerminalRestoredFirst) {
  PtyOptions o = testrun({"--uncaught"});
  o.err = Stream::kFile;
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  EXPECT_TRUE(endedBy(s.waitExit(), ExitStatus::Kind::kSignalled, SIGABRT));
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_NE(s.stderrText().find("nobody catches this"), std::string::npos) << s.stderrText();
}

}  // namespace
}  // namespace e2e
