#include "console/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

namespace console {
namespace {

constexpr TerminalSize kDefaultSize = {80, 25};

// The restore stack. Plain data in static storage, so that signal handlers
// can walk it without allocating or locking.
struct Mode {
  bool isTermios;
  termios saved;    // for the termios mode: the terminal's own settings
  termios program;  // ... and ours
  const char* on;   // for byte modes
  const char* off;
};

constexpr int kMaxModes = 8;
Mode modes[kMaxModes];
volatile sig_atomic_t modeCount = 0;
volatile sig_atomic_t modesActive = 0;
volatile sig_atomic_t pendingEvents = 0;  // TerminalEvent bits
int ttyFd = -1;

void writeString(const char* s) { writeTerminal(s, std::strlen(s)); }

void pushMode(const Mode& mode) {
  if (modeCount >= kMaxModes) return;
  modes[modeCount] = mode;
  modeCount = modeCount + 1;
  modesActive = 1;
}

void enterModes() {
  if (modesActive) return;
  for (int i = 0; i < modeCount; ++i) {
    const Mode& mode = modes[i];
    if (mode.isTermios) {
      tcsetattr(ttyFd, TCSANOW, &mode.program);
    } else if (mode.on[0] != '\0') {
      writeString(mode.on);
    }
  }
  modesActive = 1;
}

bool terminalHungUp() {
  pollfd pfd{ttyFd, 0, 0};
  return poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void onFatalSignal(int sig) {
  restoreTerminal();
  // The terminal itself went away: the same end as a read that finds it
  // gone.
  if (sig == SIGHUP && terminalHungUp()) exitTerminalGone();
  // Installed with SA_RESETHAND: once this returns, the signal raised again
  // ends the program the way the shell expects.
  raise(sig);
}

void onStop(int) {
  int savedErrno = errno;
  restoreTerminal();
  // Stop for real, by the default action, and carry on here when continued.
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  signal(SIGTSTP, onStop);
  // Continued, or the stop was never carried out (an orphaned process group
  // is not stopped): either way the program goes on in its own modes.
  enterModes();
  pendingEvents = pendingEvents | kResumed;
  errno = savedErrno;
}

void onContinue(int) {
  int savedErrno = errno;
  enterModes();
  pendingEvents = pendingEvents | kResumed;
  errno = savedErrno;
}

void onResize(int) { pendingEvents = pendingEvents | kResized; }

void installSignalHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onFatalSignal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  // No SA_RESTART: a wait in poll() wakes up to repaint.
  sa.sa_flags = 0;
  sa.sa_handler = onStop;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = onContinue;
  sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = onResize;
  sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace

TerminalError openTerminal() {
  ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd < 0) return TerminalError::kNoTerminal;

  Mode raw{};
  raw.isTermios = true;
  if (tcgetattr(ttyFd, &raw.saved) != 0) return TerminalError::kNoTerminal;
  raw.program = raw.saved;
  // Keys one at a time and unechoed; CR stays CR, Ctrl+S/Q/V are keys.
  // ISIG stays on so that Ctrl+C still ends the program.
  raw.program.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.program.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.program.c_cc[VMIN] = 1;
  raw.program.c_cc[VTIME] = 0;
  // TCSANOW keeps what was typed before the program started.
  if (tcsetattr(ttyFd, TCSANOW, &raw.program) != 0) return TerminalError::kNoTerminal;
  pushMode(raw);
  installSignalHandlers();
  return TerminalError::kNone;
}

void pushByteMode(const char* on, const char* off) {
  Mode mode{};
  mode.on = on;
  mode.off = off;
  if (on[0] != '\0') writeString(on);
  pushMode(mode);
}

void restoreTerminal() {
  if (!modesActive) return;
  modesActive = 0;
  for (int i = modeCount - 1; i >= 0; --i) {
    const Mode& mode = modes[i];
    if (mode.isTermios) {
      tcsetattr(ttyFd, TCSANOW, &mode.saved);
    } else {
      writeString(mode.off);
    }
  }
}

void exitTerminalGone() {
  restoreTerminal();
  static const char kMessage[] = "velmora: the terminal has gone away\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(1);
}

int takeTerminalEvents() {
  // Signals only ever add bits; clearing them one at a time keeps any that
  // arrive meanwhile.
  int events = pendingEvents;
  if (events & kResumed) pendingEvents = pendingEvents & ~kResumed;
  if (events & kResized) pendingEvents = pendingEvents & ~kResized;
  return events;
}

TerminalSize terminalSize() {
  winsize ws{};
  if (ttyFd < 0 || ioctl(ttyFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return kDefaultSize;
  }
  return {ws.ws_col, ws.ws_row};
}

std::uint8_t terminalErase() {
  for (int i = 0; i < modeCount; ++i) {
    if (modes[i].isTermios) return static_cast<std::uint8_t>(modes[i].saved.c_cc[VERASE]);
  }
  return 127;
}

int signalForKey(std::uint8_t code) {
  for (int i = 0; i < modeCount; ++i) {
    const termios& t = modes[i].saved;
    if (!modes[i].isTermios || (t.c_lflag & ISIG) == 0 || code == _POSIX_VDISABLE) continue;
    if (code == t.c_cc[VINTR]) return SIGINT;
    if (code == t.c_cc[VQUIT]) return SIGQUIT;
    if (code == t.c_cc[VSUSP]) return SIGTSTP;
  }
  return 0;
}

TerminalError writeTerminal(const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t written = write(ttyFd, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return TerminalError::kGone;
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return TerminalError::kNone;
}

long readTerminal(std::uint8_t* buffer, std::size_t size, int timeoutMs) {
  pollfd pfd{ttyFd, POLLIN, 0};
  int ready = poll(&pfd, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if ((pfd.revents & POLLIN) == 0) return -1;  // POLLHUP, POLLERR, POLLNVAL
  ssize_t n = read(ttyFd, buffer, size);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  if (n == 0) return -1;  // end of file: the terminal has gone
  return n;
}

}  // namespace console
