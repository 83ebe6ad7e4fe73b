// The page as a user on a slow line meets it: the program on a pseudo-terminal
// whose reader takes 960 bytes a second (a 9600-baud serial line), the first
// key typed ahead. For each terminal type and two sizes: the bytes of the
// whole run and the time until the page is complete, beside a conventional
// curses program drawing the same page in the same run.
//   velmora-slowline PROGRAM CURSES-PAGE
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchPty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBytesPerSecond = 960;
// Silent this long with the reader free to take more: the page is complete.
constexpr auto kQuiet = std::chrono::milliseconds(400);
constexpr auto kDeadline = std::chrono::seconds(20);
// The targets on xterm-256color: the bytes of the whole run at each size,
// and fewer than curses.
struct Size {
  int cols;
  int rows;
  std::size_t bytesTarget;
};
constexpr Size kSizes[] = {{80, 25, 260}, {100, 30, 400}};
const char* const kTargetTerm = "xterm-256color";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "velmora-slowline: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

using bench::Pty;

Pty openPty(int cols, int rows) {
  Pty p;
  if (const char* failed = bench::openPty(cols, rows, p)) die(failed);
  return p;
}

void type(int fd, char key) {
  while (write(fd, &key, 1) != 1) {
    if (errno != EINTR) die("write to the terminal");
  }
}

pid_t startOn(const Pty& pty, const std::string& program, const std::optional<std::string>& term) {
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid > 0) return pid;
  setsid();
  ioctl(pty.slave, TIOCSCTTY, 0);
  for (int fd = 0; fd <= 2; ++fd) dup2(pty.slave, fd);
  setenv("LC_ALL", "C.UTF-8", 1);
  if (term) {
    setenv("TERM", term->c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

struct SlowRun {
  std::size_t bytes = 0;  // the whole run
  double pageSeconds = -1;
  bool ended = false;  // exit status 0
};

// Reads what the line lets through by now; false at the end of the output.
bool readThrottled(int master, Clock::time_point start, std::size_t& got, bool& quiet) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto allowed = static_cast<std::size_t>(seconds * kBytesPerSecond);
  quiet = false;
  if (allowed <= got) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
  pollfd pfd{master, POLLIN, 0};
  if (poll(&pfd, 1, 2) <= 0) {
    quiet = true;
    return true;
  }
  char buffer[4096];
  const ssize_t n = read(master, buffer, std::min(sizeof buffer, allowed - got));
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;  // EIO: the program and its terminal are gone
  got += static_cast<std::size_t>(n);
  return true;
}

SlowRun runSlow(const std::string& program, const std::optional<std::string>& term, int cols,
                int rows) {
  Pty pty = openPty(cols, rows);
  type(pty.master, 'x');
  const Clock::time_point start = Clock::now();
  const pid_t pid = startOn(pty, program, term);
  close(pty.slave);
  SlowRun run;
  Clock::time_point lastByte = start;
  bool quiet = false;
  for (std::size_t seen = 0; readThrottled(pty.master, start, run.bytes, quiet);) {
    if (run.bytes != seen) lastByte = Clock::now();
    seen = run.bytes;
    if (run.pageSeconds < 0 && quiet && run.bytes > 0 && Clock::now() - lastByte > kQuiet) {
      run.pageSeconds = std::chrono::duration<double>(lastByte - start).count();
      type(pty.master, 'y');
    }
    if (Clock::now() - start > kDeadline) kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(pty.master);
  run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string cells(const SlowRun& run) {
  char text[64];
  if (!run.ended) return "   does not run       ";
  std::snprintf(text, sizeof text, "%6zu bytes %6.2f s", run.bytes, run.pageSeconds);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: velmora-slowline PROGRAM CURSES-PAGE\n", stderr);
    return 2;
  }
  const std::optional<std::string> terms[] = {"xterm-256color", "tmux-256color", "screen", "linux",
                                              std::nullopt};
  std::printf(
      "The page over a line of %.0f bytes a second (9600 baud), first key typed ahead:\n"
      "bytes of the whole run, seconds until the page is complete\n\n",
      kBytesPerSecond);
  std::printf("%-16s %-7s  %-22s  %-22s\n", "TERM", "size", "velmora", "curses");
  bool met = true;
  for (const auto& term : terms) {
    for (const auto& [cols, rows, bytesTarget] : kSizes) {
      const SlowRun ours = runSlow(argv[1], term, cols, rows);
      const SlowRun curses = runSlow(argv[2], term, cols, rows);
      std::printf("%-16s %3dx%-3d  %s  %s\n", term ? term->c_str() : "(unset)", cols, rows,
                  cells(ours).c_str(), cells(curses).c_str());
      if (term && *term == kTargetTerm) {
        const bool sizeMet =
            ours.ended && ours.bytes <= bytesTarget && (!curses.ended || ours.bytes < curses.bytes);
        std::printf("  %s %dx%d: at most %zu bytes and fewer than curses: %s\n", kTargetTerm, cols,
                    rows, bytesTarget, sizeMet ? "met" : "MISSED");
        met = met && sizeMet;
      }
    }
  }
  std::printf("\n%s at both sizes: %s\n", kTargetTerm, met ? "met" : "MISSED");
  return 0;
}
