// Job control as users meet it: the program run by an interactive bash or zsh on the pty,
// stopped, continued and ended the ways a shell and its user do it.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "Page.h"

namespace e2e {
namespace {

const std::string kPrompt = "sh> ";

// An interactive shell without start-up files: job control on, a prompt to wait for.
struct ShellKind {
  const char* name;
  std::vector<std::string> argv;
  const char* stopped;     // its word for a stopped job
  const char* terminated;  // ... and for one ended by SIGTERM
};
void PrintTo(const ShellKind& k, std::ostream* os) { *os << k.name; }

const ShellKind kShells[] = {
    {"Bash", {"/bin/bash", "--norc", "--noprofile", "-i"}, "Stopped", "Terminated"},
    {"Zsh", {"/usr/bin/zsh", "-f", "-i"}, "suspended", "terminated"},
};

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

PtyOptions interactive(const ShellKind& kind, const Env& env) {
  PtyOptions o;
  o.argv = kind.argv;
  o.env = {{"PS1", kPrompt}, {"HISTFILE", "/dev/null"}, {"PROMPT_COMMAND", std::nullopt}};
  o.env.insert(o.env.end(), env.begin(), env.end());
  return o;
}

// The program's writes that undo the kitty flags take this much longer (a shim preloaded into
// every process the shell starts; only the program writes that sequence).
Env slowRestore(int ms) {
  if (ms == 0) return {};
  return {{"LD_PRELOAD", SLOW_WRITE_LIB},
          {"SLOW_WRITE_MS", std::to_string(ms)},
          {"SLOW_WRITE_MATCH", "\x1b[<1u"},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

// The program runs this much later after each wait for input ends, its signals held meanwhile: a
// Ctrl+Z and the `fg` after it both come before it has run again.
Env lateWake(int ms) {
  return {{"LD_PRELOAD", LATE_WAKE_LIB},
          {"LATE_WAKE_MS", std::to_string(ms)},
          {"LATE_WAKE_PROGRAM", "velmora"},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

struct Program {
  pid_t pid = 0;   // 0: none
  char state = 0;  // as /proc shows it: 'T' when stopped
};

// Gone, or a zombie its parent has not reaped yet.
bool ended(const Program& p) { return p.pid == 0 || p.state == 'Z'; }

// What a file under /proc holds; empty when the process has gone meanwhile (a stream would throw
// on that read error).
std::string procFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char buf[512];
  for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<size_t>(n));
  }
  if (fd >= 0) close(fd);
  return text;
}

// The program in the shell's session, until the shell has reaped it.
Program programIn(pid_t session) {
  DIR* proc = opendir("/proc");
  Program found;
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string line = procFile("/proc/" + std::string(entry->d_name) + "/stat");
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || line.find("(velmora)") == std::string::npos) continue;
    // After the name: state, parent, group, session.
    std::istringstream fields(line.substr(nameEnd + 2));
    char state = 0;
    long parent = 0, group = 0, sid = 0;
    fields >> state >> parent >> group >> sid;
    if (sid == session) found = {pid, state};
  }
  if (proc) closedir(proc);
  return found;
}

class Shell {
 public:
  explicit Shell(const ShellKind& kind, const Env& env = {})
      : s(interactive(kind, env)), kind(kind) {}

  // Types a command line once the shell prompts.
  ::testing::AssertionResult run(const std::string& line) {
    if (!atPrompt_) {
      if (auto ready = prompted(); !ready) return ready;
    }
    s.send(line + "\r");
    mark_ = s.received().size();
    atPrompt_ = false;
    return ::testing::AssertionSuccess();
  }

  // The shell prompts again after `text`, both after the last command typed.
  ::testing::AssertionResult prompted(const std::string& text = "") {
    if (s.waitUntil([&] {
          const size_t at = text.empty() ? mark_ : s.received().find(text, mark_);
          return at != std::string::npos && s.received().find(kPrompt, at) != std::string::npos;
        })) {
      mark_ = s.received().size();
      atPrompt_ = true;
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no prompt after \"" << text << "\"; last bytes "
                                         << lastBytes(s.received(), 200) << "\n"
                                         << s.screenDump();
  }

  // The program runs in the foreground, its page drawn, at the final wait.
  ::testing::AssertionResult atFinalWait() {
    if (!s.waitUntil([&] { return programIn(s.pid()).pid != 0; })) {
      return ::testing::AssertionFailure() << "the program never started";
    }
    // Its first wait: the handlers are in and it has gone quiet.
    if (!s.waitUntil([&] { return s.received().find("\x1b[>31u", mark_) != std::string::npos; }) ||
        !s.waitQuiet()) {
      return ::testing::AssertionFailure() << "the program never waited for a key";
    }
    s.send("a");
    if (auto page = pageUp(s); !page) return page;
    return stillWaiting(s);
  }

  // The shell has seen the job stop (else `kill %1` would send no SIGCONT with the SIGTERM).
  ::testing::AssertionResult knowsJobStopped() {
    for (int tries = 0; tries < 100; ++tries) {
      const size_t from = s.received().size();
      if (auto listed = run("jobs"); !listed) return listed;
      if (auto back = prompted(); !back) return back;
      if (s.received().find(kind.stopped, from) != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
      usleep(50000);
    }
    return ::testing::AssertionFailure() << "the shell never saw the job stop";
  }

  // The page is back after a continue, in the program's modes.
  ::testing::AssertionResult pageBack(const termios& programModes) {
    if (!s.waitUntil([&] { return s.cursor() == kFinalCursor && windowShows(s, kPageRows); })) {
      return ::testing::AssertionFailure() << "the page did not come back\n"
                                           << windowShows(s, kPageRows).message();
    }
    if (!s.waitUntil([&] { return sameTermios(s.termiosNow(), programModes); })) {
      return ::testing::AssertionFailure()
             << "the program's modes did not come back: lflag " << std::hex
             << s.termiosNow().c_lflag << " not " << programModes.c_lflag;
    }
    return ::testing::AssertionSuccess();
  }

  // The final key, typed alone, ends the program: the shell prompts again.
  ::testing::AssertionResult finalKeyEnds(const std::string& after = "") {
    mark_ = s.received().size();
    s.send("x");
    if (auto back = prompted(after); !back) return back;
    if (programIn(s.pid()).pid != 0) return ::testing::AssertionFailure() << "the program runs on";
    return ::testing::AssertionSuccess();
  }

  PtySession s;
  const ShellKind& kind;

 private:
  size_t mark_ = 0;
  bool atPrompt_ = false;
};

struct OutsideStop {
  const char* name;
  int sig;
};
void PrintTo(const OutsideStop& p, std::ostream* os) { *os << p.name; }

class StoppedFromOutside : public ::testing::TestWithParam<std::tuple<ShellKind, OutsideStop>> {};

// The program does not see the stop coming; the shell puts its own modes back meanwhile.
TEST_P(StoppedFromOutside, FgBringsBackPageAndModes) {
  Shell sh(std::get<0>(GetParam()));
  ASSERT_TRUE(sh.run(kVelmora));
  ASSERT_TRUE(sh.atFinalWait());
  const termios programModes = sh.s.termiosNow();
  kill(programIn(sh.s.pid()).pid, std::get<1>(GetParam()).sig);
  ASSERT_TRUE(sh.prompted(sh.kind.stopped));
  ASSERT_TRUE(sh.run("fg"));
  EXPECT_TRUE(sh.pageBack(programModes));
  EXPECT_TRUE(sh.finalKeyEnds());
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedFromOutside,
                         ::testing::Combine(::testing::ValuesIn(kShells),
                                            ::testing::Values(OutsideStop{"Stop", SIGSTOP},
                                                              OutsideStop{"Ttin", SIGTTIN},
                                                              OutsideStop{"Ttou", SIGTTOU})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

struct ScriptStop {
  const char* name;
  Env env;  // for the shell and what it starts
};
void PrintTo(const ScriptStop& p, std::ostream* os) { *os << p.name; }

class CtrlZUnderAScript : public ::testing::TestWithParam<std::tuple<ShellKind, ScriptStop>> {};

// Under a script the shell stops the script too and takes the terminal back at once, maybe
// before the program has given it back, and `fg` may come before the program has stopped, or
// even before it has run since the Ctrl+Z (the continue then discards its stop signal) and after
// the shell has read away the input that ended the program's wait.
TEST_P(CtrlZUnderAScript, FgContinuesTheProgram) {
  Shell sh(std::get<0>(GetParam()), std::get<1>(GetParam()).env);
  ASSERT_TRUE(sh.run("sh -c '" + kVelmora + "; echo script ended'"));
  ASSERT_TRUE(sh.atFinalWait());
  const termios programModes = sh.s.termiosNow();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("stop " + std::to_string(round));
    sh.s.send("\x1a");
    ASSERT_TRUE(sh.prompted(sh.kind.stopped));
    ASSERT_TRUE(sh.run("fg"));
    ASSERT_TRUE(sh.pageBack(programModes));
  }
  EXPECT_TRUE(sh.finalKeyEnds("script ended"));
}

INSTANTIATE_TEST_SUITE_P(
    Shells, CtrlZUnderAScript,
    ::testing::Combine(::testing::ValuesIn(kShells),
                       ::testing::Values(ScriptStop{"", {}},
                                         ScriptStop{"_FgDuringTheRestore", slowRestore(400)},
                                         ScriptStop{"_ProgramLateToRun", lateWake(300)})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

struct BackgroundStart {
  const char* name;
  const char* before;  // the command line around the program's path
  const char* after;
  const char* end;    // typed once the program waits in the background
  const char* ended;  // what the shell writes once it has ended; null: its word for SIGTERM
};
void PrintTo(const BackgroundStart& p, std::ostream* os) { *os << p.name; }

class StartedInTheBackground
    : public ::testing::TestWithParam<std::tuple<ShellKind, BackgroundStart>> {};

// It waits, stopped, for the terminal, and a signal ends it meanwhile.
TEST_P(StartedInTheBackground, IsEndedBySignals) {
  const BackgroundStart& p = std::get<1>(GetParam());
  Shell sh(std::get<0>(GetParam()));
  ASSERT_TRUE(sh.run(p.before + kVelmora + p.after));
  ASSERT_TRUE(sh.s.waitUntil([&] { return programIn(sh.s.pid()).state == 'T'; }))
      << "not waiting stopped for the terminal";
  if (*p.end) {
    ASSERT_TRUE(sh.knowsJobStopped());
    ASSERT_TRUE(sh.run(p.end));
  }
  EXPECT_TRUE(sh.s.waitUntil([&] { return ended(programIn(sh.s.pid())); })) << "still there";
  // A shell may tell of a background job's end only at its next prompt, and bash, under load,
  // only once it reaps another child: the job it killed stays a zombie it shows as stopped.
  if (*p.end) {
    ASSERT_TRUE(sh.run("/bin/true; jobs"));
  }
  const std::string ended = p.ended ? p.ended : sh.kind.terminated;
  EXPECT_TRUE(sh.s.waitUntil([&] { return sh.s.received().find(ended) != std::string::npos; }))
      << lastBytes(sh.s.received(), 200);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartedInTheBackground,
    ::testing::Combine(
        ::testing::ValuesIn(kShells),
        ::testing::Values(BackgroundStart{"KillJob", "", " &", "kill %1", nullptr},
                          // timeout runs it in a process group of its own, behind the shell's back.
                          BackgroundStart{"UnderTimeout", "sh -c 'timeout 2 ", "; echo status $?'",
                                          "", "status 124"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// `kill %1` on a job waiting stopped in the background, again and again with the processor busy
// beside it: every time the program ends by the signal, and the shell tells so. (Under load bash
// leaves about 1 job in 50 a zombie it shows as stopped until it reaps another child, the same
// with a program that only stops itself and has no handler at all: the shell's bookkeeping.)
// Threads that keep cores busy for as long as it lives.
class BusyCores {
 public:
  explicit BusyCores(int n) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        while (busy_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyCores() {
    busy_ = false;
    for (std::thread& t : threads_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> busy_{true};
  std::vector<std::thread> threads_;
};

TEST(StartedInTheBackgroundUnderLoad, KillEndsItEveryTime) {
  const BusyCores load(4);
  Shell sh(kShells[0]);
  for (int round = 0; round < 100 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(sh.run(kVelmora + " &"));
    ASSERT_TRUE(sh.s.waitUntil([&] { return programIn(sh.s.pid()).state == 'T'; }));
    ASSERT_TRUE(sh.knowsJobStopped());
    const std::size_t killedAt = sh.s.received().size();
    ASSERT_TRUE(sh.run("kill %1"));
    EXPECT_TRUE(sh.s.waitUntil([&] { return ended(programIn(sh.s.pid())); }))
        << "state " << programIn(sh.s.pid()).state << "; " << lastBytes(sh.s.received(), 200);
    ASSERT_TRUE(sh.prompted());
    ASSERT_TRUE(sh.run("/bin/true; jobs"));
    ASSERT_TRUE(sh.prompted());
    // The shell tells of the end when it reaps the job: at the kill's prompt or at the `jobs`.
    EXPECT_NE(sh.s.received().find(kShells[0].terminated, killedAt), std::string::npos)
        << "round " << round << "; " << lastBytes(sh.s.received(), 200);
  }
}

// A supervisor stops and continues the program at once, again and again, the continue landing at
// every moment of the program's stop: each pair ends with the program running, its modes entered
// again, never left in the kernel's stop state.
TEST(StopAndContinueAtOnce, NeverLeaveTheProgramStopped) {
  // With POSIX's calls alone the stop is raised anew, and a continue landing while kill() is in
  // the kernel is discarded by it unseen: a window of about a microsecond that these pairs find.
  if (VELMORA_PORTABLE) GTEST_SKIP() << "the portable stop's window, see TerminalPortable.cpp";
  PtyOptions o = velmora();
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  for (int pair = 0; pair < 400; ++pair) {
    kill(s.pid(), SIGTSTP);
    // 0 to 300 microseconds apart.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(pair % 31 * 10);
    while (std::chrono::steady_clock::now() < until) {
    }
    s.sendSignal(SIGCONT);
    // Back in its wait, or stopped: a continue that discarded a stop still pending leaves
    // nothing to enter again, but never a stop.
    ASSERT_TRUE(s.waitQuiet());
    ASSERT_FALSE(s.stopped()) << "left stopped after pair " << pair;
  }
  ASSERT_TRUE(s.waitQuiet());
  EXPECT_FALSE(s.stopped());
  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(terminalGivenBack(s));
}

}  // namespace
}  // namespace e2e
