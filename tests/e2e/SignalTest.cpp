// Signals and a vanishing terminal at the key waits: the program must leave the terminal as it
// found it however it ends, and come back whole after a stop.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CallLog.h"
#include "Page.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// What the program writes last on every way out: the pen reset.

// Whether `sig` is in the mask /proc/PID/status shows on the line `field` ("SigCgt:", ...).
bool inProcMask(pid_t pid, const std::string& field, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(field)) continue;
    unsigned long long mask = 0;
    std::istringstream(line.substr(field.size())) >> std::hex >> mask;
    return (mask >> (sig - 1)) & 1;
  }
  return false;
}

// The program has a handler of its own for `sig` (a signal sent before that would meet the
// default action and prove nothing about the program).
bool catches(pid_t pid, int sig) { return inProcMask(pid, "SigCgt:", sig); }

// The program holds `sig` blocked, for its main path to act on (as it holds SIGTSTP).
bool holds(pid_t pid, int sig) { return inProcMask(pid, "SigBlk:", sig); }

// The last bytes written, readably, for failure messages.
struct Fatal {
  const char* name;
  int sig;
  bool atFinalWait;  // else at the first wait, before the page
};

// Names the case in test listings instead of dumping its fields.
void PrintTo(const Fatal& p, std::ostream* os) { *os << p.name; }

class FatalSignal : public ::testing::TestWithParam<Fatal> {
 protected:
  // SIGQUIT dumps core by default: none is wanted in the build directory.
  void SetUp() override {
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
};

TEST_P(FatalSignal, EndsTheProgramByThatSignalWithTheTerminalRestored) {
  const Fatal p = GetParam();
  PtySession s(velmora());
  if (p.atFinalWait) {
    ASSERT_TRUE(runToFinalWait(s));
  } else {
    ASSERT_TRUE(waitUntilReadingKeys(s));
  }
  ASSERT_TRUE(s.waitUntil([&] { return catches(s.pid(), p.sig); }))
      << "the program does not catch " << strsignal(p.sig);

  s.sendSignal(p.sig);
  const ExitStatus st = s.waitExit();
  // Killed by the same signal, as the shell expects, not an exit of its own.
  EXPECT_EQ(st.kind, ExitStatus::Kind::kSignalled) << describe(st);
  EXPECT_EQ(st.value, p.sig) << describe(st);
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_TRUE(s.received().ends_with(kPenReset)) << "last bytes: " << lastBytes(s.received());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignal,
    ::testing::Values(
        Fatal{"TermAtTheFinalWait", SIGTERM, true}, Fatal{"IntAtTheFirstWait", SIGINT, false},
        Fatal{"HupAtTheFirstWait", SIGHUP, false}, Fatal{"QuitAtTheFirstWait", SIGQUIT, false},
        // Every other signal whose default action ends the
        // process, faults aside.
        Fatal{"AbrtAtTheFinalWait", SIGABRT, true}, Fatal{"Usr1AtTheFirstWait", SIGUSR1, false},
        Fatal{"Usr2AtTheFinalWait", SIGUSR2, true}, Fatal{"AlrmAtTheFinalWait", SIGALRM, true},
        Fatal{"XcpuAtTheFinalWait", SIGXCPU, true}, Fatal{"XfszAtTheFinalWait", SIGXFSZ, true},
        Fatal{"VtalrmAtTheFinalWait", SIGVTALRM, true}, Fatal{"ProfAtTheFinalWait", SIGPROF, true},
        Fatal{"IoAtTheFinalWait", SIGIO, true}, Fatal{"RealTimeAtTheFinalWait", SIGRTMIN + 1, true},
        Fatal{"TrapAtTheFinalWait", SIGTRAP, true},
        // Faults sent with kill: nothing went wrong inside.
        Fatal{"SegvSentAtTheFinalWait", SIGSEGV, true},
        Fatal{"BusSentAtTheFirstWait", SIGBUS, false}, Fatal{"FpeSentAtTheFinalWait", SIGFPE, true},
        Fatal{"IllSentAtTheFinalWait", SIGILL, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What a shell shows while the program is stopped: it clears the screen in its own colours and
// writes over it.
const std::string kShellMeanwhile =
    "\x1b[0m\x1b[2J\x1b[H\r\n[1]+  Stopped                 velmora\r\n$ fg\r\nvelmora\r\n";

TEST(Stop, StopRestoresTheTerminalAndContinueBringsBackModesAndPage) {
  PtyOptions o = velmora();
  o.jobControl = true;  // as under a shell: else the system would not stop the program at all
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  // Ready for a stop: Linux's path holds SIGTSTP blocked, the portable one catches it.
  const auto readyForStop = [&] {
    return (VELMORA_PORTABLE ? catches(s.pid(), SIGTSTP) : holds(s.pid(), SIGTSTP)) &&
           catches(s.pid(), SIGCONT);
  };
  ASSERT_TRUE(s.waitUntil(readyForStop));
  const termios programModes = s.termiosNow();
  ASSERT_FALSE(sameTermios(programModes, s.termiosBefore())) << "the wait runs in line mode";

  // Twice: the stop must be handled again after the program has been continued once.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("stop " + std::to_string(round));
    const size_t mark = s.received().size();
    s.sendSignal(SIGTSTP);
    ASSERT_TRUE(s.waitUntil([&] { return s.stopped(); }))
        << "not stopped; program " << describe(s.waitExit(kQuiet));
    ASSERT_TRUE(s.waitQuiet());
    EXPECT_TRUE(terminalGivenBack(s)) << "while stopped";
    EXPECT_TRUE(s.received().substr(mark).ends_with(kPenReset))
        << "last bytes before the stop: " << lastBytes(s.received().substr(mark));

    s.showOnScreen(kShellMeanwhile);
    s.sendSignal(SIGCONT);
    ASSERT_TRUE(s.waitUntil([&] {
      return !s.stopped() && s.cursor() == kFinalCursor && windowShows(s, kPageRows);
    })) << "the page did not come back\n"
        << windowShows(s, kPageRows).message();
    EXPECT_TRUE(s.waitUntil([&] { return sameTermios(s.termiosNow(), programModes); }))
        << "the program's modes did not come back";
    ASSERT_TRUE(stillWaiting(s));
  }

  // The final wait still works.
  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
}

TEST(TerminalGone, ClosedAtTheFinalWaitEndsWithStatus1AndOneLineOnStandardError) {
  const CallLog log;
  PtyOptions o = velmora();
  o.err = PtyOptions::Stream::kFile;
  log.preloadInto(o);
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  s.closeMaster();
  const ExitStatus st = s.waitExit(1000ms);
  EXPECT_TRUE(st.exitedWith(1)) << describe(st) << " within a second of the terminal going";
  EXPECT_TRUE(std::regex_match(s.stderrText(), kOneLineReport))
      << ::testing::PrintToString(s.stderrText());
  // A signal may wake the program's self-pipe at any moment, after the message too: that write
  // is none of the terminal's.
  std::vector<Call> calls = log.calls();
  calls.push_back({"write", 99, false, std::string(1, '\0'), 1});
  EXPECT_TRUE(givenBackBeforeTheMessage(calls, s.termiosBefore()));
}

}  // namespace
}  // namespace e2e
