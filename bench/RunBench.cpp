// The whole run as a user meets it: the real program on a pseudo-terminal
// of 80x25 with both keys typed ahead, run many times, against cat writing
// the same bytes to the same kind of terminal (the least any program could
// take). Also the program's system calls and its write() calls, counted by
// strace in runs of their own, and how long a key at the first wait takes to
// bring the page.
//   velmora-runbench [--runs N] PROGRAM
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "BenchPty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCols = 80;
constexpr int kRows = 25;
// How long the program must stay silent before it is taken to be waiting
// for a key.
constexpr int kQuietMs = 100;
// A run that takes longer than this has hung.
constexpr auto kDeadline = std::chrono::seconds(10);
// The targets the figures are judged against.
constexpr double kWallRatioTarget = 1.10;
constexpr std::size_t kBytesTarget = 260;
constexpr long kSyscallsTarget = 160;
constexpr long kRssTargetKiB = 4L * 1024;
constexpr double kEscTargetMs = 60;
constexpr double kKeyTargetMs = 5;  // far below the 50 ms a lone Esc waits

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "velmora-runbench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

using bench::Pty;

Pty openPty() {
  Pty p;
  if (const char* failed = bench::openPty(kCols, kRows, p)) die(failed);
  return p;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("write to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

constexpr std::string_view kAttributesRequest = "\x1b[c";
constexpr std::string_view kAttributesAnswer = "\x1b[?62;22c";

struct Run {
  double wallMs = 0;
  std::string out;  // everything written to the terminal
  long maxRssKiB = 0;
  int status = 0;
  double keyToPageMs = -1;  // with a probe key: from typing it to the page's first bytes
};

// Runs argv with the pseudo-terminal as its controlling terminal and all
// three standard streams. With no probe key, `typed` is typed before the
// start; with one, the probe key is typed once the program waits at its
// first key, and `typed` once it waits again.
Run runOnPty(const std::vector<std::string>& argv, std::string_view typed,
             std::optional<char> probe = std::nullopt) {
  Pty pty = openPty();
  if (!probe) writeAll(pty.master, typed);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Run run;
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    setsid();
    ioctl(pty.slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(pty.slave, fd);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pty.slave);

  enum class Phase { kFirstWait, kPage, kSecondWait, kEnd };
  Phase phase = probe ? Phase::kFirstWait : Phase::kEnd;
  Clock::time_point keyAt;
  bool answered = false;
  char buffer[4096];
  for (;;) {
    if (Clock::now() - start > kDeadline) {
      kill(pid, SIGKILL);
      std::fprintf(stderr, "velmora-runbench: %s did not end in time\n", argv[0].c_str());
      break;
    }
    pollfd pfd{pty.master, POLLIN, 0};
    int ready = poll(&pfd, 1, phase == Phase::kEnd || phase == Phase::kPage ? 1000 : kQuietMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) die("poll");
    if (ready == 0) {
      // Silent for a while: the program waits for a key.
      if (phase == Phase::kFirstWait && !run.out.empty()) {
        keyAt = Clock::now();
        writeAll(pty.master, std::string_view(&*probe, 1));
        phase = Phase::kPage;
      } else if (phase == Phase::kSecondWait) {
        writeAll(pty.master, typed);
        phase = Phase::kEnd;
      }
      continue;
    }
    ssize_t n = read(pty.master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every end of the slave is closed, the program has ended
    if (phase == Phase::kPage) {
      run.keyToPageMs = msSince(keyAt);
      phase = Phase::kSecondWait;
    }
    run.out.append(buffer, static_cast<std::size_t>(n));
    // Like every terminal, it answers the device attributes request (DA1), which the program
    // reads before it ends.
    if (!answered && run.out.find(kAttributesRequest) != std::string::npos) {
      writeAll(pty.master, kAttributesAnswer);
      answered = true;
    }
  }
  rusage usage{};
  int status = 0;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  run.wallMs = msSince(start);
  close(pty.master);
  run.status = status;
  run.maxRssKiB = usage.ru_maxrss;
  return run;
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

bool endedWell(const Run& run, const std::string& name) {
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) return true;
  std::fprintf(stderr, "velmora-runbench: %s ended with %s\n", name.c_str(),
               describeStatus(run.status).c_str());
  return false;
}

struct TerminalWrite {
  std::size_t bytes;
  std::string start;  // as strace shows it
};

// One more run under strace: the write() calls made to the terminal (the
// controlling terminal opened as /dev/tty, or the pseudo-terminal itself),
// ignoring any other file.
std::optional<std::vector<TerminalWrite>> traceWrites(const std::vector<std::string>& argv,
                                                      std::string_view typed) {
  char path[] = "/tmp/velmora-runbench-trace-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) die("mkstemp");
  close(fd);
  std::vector<std::string> traced = {"strace", "-f", "-qq",         "-y", "-s",
                                     "24",     "-e", "trace=write", "-o", path};
  traced.insert(traced.end(), argv.begin(), argv.end());
  Run run = runOnPty(traced, typed);
  std::ifstream in(path);
  std::vector<TerminalWrite> writes;
  static const std::regex kWrite(
      R"(write\(\d+</dev/(?:tty|pts/\d+)>, (".*"(?:\.\.\.)?), \d+\)\s+= (\d+))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kWrite)) {
      writes.push_back({std::stoul(m[2].str()), m[1].str()});
    }
  }
  std::remove(path);
  if (!endedWell(run, "strace " + argv[0]) || writes.empty()) return std::nullopt;
  return writes;
}

// One more run under strace -c: every system call of the run, from the exec
// to the exit.
std::optional<long> countSyscalls(const std::vector<std::string>& argv, std::string_view typed) {
  char path[] = "/tmp/velmora-runbench-count-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) die("mkstemp");
  close(fd);
  std::vector<std::string> traced = {"strace", "-f", "-qq", "-c", "-o", path};
  traced.insert(traced.end(), argv.begin(), argv.end());
  Run run = runOnPty(traced, typed);
  std::ifstream in(path);
  std::optional<long> calls;
  // "100.00  seconds  usecs/call  calls  [errors]  total"
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() >= 5 && f.back() == "total") calls = std::stol(f[3]);
  }
  std::remove(path);
  if (!endedWell(run, "strace " + argv[0])) return std::nullopt;
  return calls;
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string mib(long kib) { return fixed(static_cast<double>(kib) / 1024.0, 2) + " MiB"; }

int benchMain(int argc, char** argv) {
  int runs = 30;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--runs") == 0) {
    runs = std::max(1, std::atoi(argv[arg + 1]));
    arg += 2;
  }
  if (arg + 1 != argc) {
    std::fputs("usage: velmora-runbench [--runs N] PROGRAM\n", stderr);
    return 2;
  }
  const std::string program = argv[arg];
  // The same locale and terminal type for every run, whatever the caller's.
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TERM", "xterm-256color", 1);
  const std::string keys = "xy";

  // A first run to capture the page, which cat then writes.
  Run first = runOnPty({program}, keys);
  if (!endedWell(first, program)) return 1;
  char pagePath[] = "/tmp/velmora-runbench-page-XXXXXX";
  int pageFd = mkstemp(pagePath);
  if (pageFd < 0) die("mkstemp");
  writeAll(pageFd, first.out);
  close(pageFd);

  // Taken in turns, so that a busy moment of the machine hits both alike.
  std::vector<double> programMs, catMs;
  long programRss = 0, catRss = 0;
  std::size_t minBytes = first.out.size(), maxBytes = first.out.size();
  std::size_t catBytes = 0;
  bool ok = true;
  for (int i = 0; i < runs && ok; ++i) {
    Run p = runOnPty({program}, keys);
    Run c = runOnPty({"cat", pagePath}, "");
    ok = endedWell(p, program) && endedWell(c, "cat");
    programMs.push_back(p.wallMs);
    catMs.push_back(c.wallMs);
    programRss = std::max(programRss, p.maxRssKiB);
    catRss = std::max(catRss, c.maxRssKiB);
    minBytes = std::min(minBytes, p.out.size());
    maxBytes = std::max(maxBytes, p.out.size());
    catBytes = c.out.size();
  }

  std::vector<double> escMs, keyMs;
  for (int i = 0; i < std::max(1, runs / 3) && ok; ++i) {
    Run e = runOnPty({program}, "y", '\x1b');
    Run k = runOnPty({program}, "y", 'x');
    ok = endedWell(e, program) && endedWell(k, program) && e.keyToPageMs >= 0 && k.keyToPageMs >= 0;
    escMs.push_back(e.keyToPageMs);
    keyMs.push_back(k.keyToPageMs);
  }

  auto programWrites = traceWrites({program}, keys);
  auto catWrites = traceWrites({"cat", pagePath}, "");
  auto programCalls = countSyscalls({program}, keys);
  auto catCalls = countSyscalls({"cat", pagePath}, "");
  std::remove(pagePath);
  if (!ok) return 1;

  double programMedian = median(programMs), catMedian = median(catMs);
  double ratio = programMedian / catMedian;
  std::ostringstream r;
  r << "velmora on an " << kCols << "x" << kRows << " pseudo-terminal, keys typed ahead, " << runs
    << " runs, each beside cat writing the same bytes\n\n";
  r << "wall time, median     " << fixed(programMedian, 2) << " ms against cat's "
    << fixed(catMedian, 2) << " ms: " << fixed(ratio, 2) << " times (target <= " << kWallRatioTarget
    << "): " << verdict(ratio <= kWallRatioTarget) << "\n";
  // The fastest runs show the cost with the least of the machine's noise.
  double programBest = *std::min_element(programMs.begin(), programMs.end());
  double catBest = *std::min_element(catMs.begin(), catMs.end());
  r << "wall time, fastest    " << fixed(programBest, 2) << " ms against cat's "
    << fixed(catBest, 2) << " ms: " << fixed(programBest / catBest, 2) << " times\n";
  r << "bytes to the terminal " << maxBytes;
  if (minBytes != maxBytes) r << " (varied from " << minBytes << ")";
  r << ", cat " << catBytes << " (target <= " << kBytesTarget
    << "): " << verdict(maxBytes <= kBytesTarget) << "\n";
  r << "peak resident memory  " << mib(programRss) << ", cat " << mib(catRss)
    << " (target <= " << mib(kRssTargetKiB) << "): " << verdict(programRss <= kRssTargetKiB)
    << "\n";
  double escMedian = median(escMs), keyMedian = median(keyMs);
  r << "Esc alone to the page " << fixed(escMedian, 2) << " ms median, "
    << fixed(*std::max_element(escMs.begin(), escMs.end()), 2) << " ms worst of " << escMs.size()
    << " (target <= " << kEscTargetMs
    << " ms): " << verdict(*std::max_element(escMs.begin(), escMs.end()) <= kEscTargetMs) << "\n";
  r << "'x' to the page       " << fixed(keyMedian, 2) << " ms median, "
    << fixed(*std::max_element(keyMs.begin(), keyMs.end()), 2)
    << " ms worst (target <= " << kKeyTargetMs
    << " ms, no added wait): " << verdict(keyMedian <= kKeyTargetMs) << "\n";
  if (programCalls && catCalls) {
    r << "system calls          " << *programCalls << ", cat " << *catCalls
      << " (target <= " << kSyscallsTarget << "): " << verdict(*programCalls <= kSyscallsTarget)
      << "\n";
  } else {
    r << "system calls          not counted: strace did not run (tools/deps.sh bench)\n";
  }
  if (programWrites && catWrites) {
    r << "write() calls         " << programWrites->size() << ", cat " << catWrites->size()
      << "\n\nThe program's writes to the terminal, in order:\n";
    for (std::size_t i = 0; i < programWrites->size(); ++i) {
      const TerminalWrite& w = (*programWrites)[i];
      char line[160];
      std::snprintf(line, sizeof line, "%4zu %6zu bytes  %s\n", i + 1, w.bytes, w.start.c_str());
      r << line;
    }
  } else {
    r << "write() calls         not counted: strace did not run (tools/deps.sh bench)\n";
  }
  std::fputs(r.str().c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return benchMain(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-runbench: %s\n", e.what());
    return 2;
  }
}
