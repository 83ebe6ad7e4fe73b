// The terminal layer's system calls on any POSIX system (macOS and the BSDs): a handler and the
// self-pipe in place of Linux's signal descriptor, pipe() and fcntl() in place of its one-call
// pipe, the device opened again by name in place of its process file system, select() where
// macOS's poll() cannot watch a terminal.
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

#include "console/posix/TerminalSystem.h"

namespace console {
namespace {

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t continuesAtStop = 0;  // SIGCONTs seen when the stop was asked for

void onStop(int) {
  const int savedErrno = errno;
  if (!stopRequested) continuesAtStop = signals::continuesSeen();
  stopRequested = 1;
  signals::note(0);
  errno = savedErrno;
}

bool setFlag(int fd, int get, int set, int flag) {
  const int flags = fcntl(fd, get);
  return flags >= 0 && fcntl(fd, set, flags | flag) == 0;
}

// Both sets are empty where fd is -1.
void addTo(fd_set& set, int fd, int& highest) {
  if (fd < 0) return;
  FD_SET(fd, &set);
  if (fd > highest) highest = fd;
}

}  // namespace

bool openWakePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (!setFlag(fds[i], F_GETFD, F_SETFD, FD_CLOEXEC) ||
        !setFlag(fds[i], F_GETFL, F_SETFL, O_NONBLOCK)) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
  }
  return true;
}

// Opened by its name, a device gives a new open file description on every POSIX system (/dev/fd/N
// on macOS and the BSDs would duplicate the same one).
int openAgainForReading(int fd) {
  const char* name = ttyname(fd);
  return name != nullptr ? open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
}

// macOS's poll() answers POLLNVAL for a terminal that is open: each descriptor is asked itself.
int closedStandardStreams() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) closed |= 1 << fd;
  }
  return closed;
}

// Elsewhere TERM alone tells the Linux console (a BSD's console has its own names).
bool isVirtualConsole(int) { return false; }

// The allocator's settings are glibc's.
void settleHeap() {}

// Those that are there: macOS and OpenBSD have no real-time signals, only Linux SIGPWR and
// SIGSTKFLT.
SignalList moreFatalSignals() {
  SignalList list;
#ifdef SIGPWR
  list.sig[list.n++] = SIGPWR;
#endif
#ifdef SIGSTKFLT
  list.sig[list.n++] = SIGSTKFLT;
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.sig[list.n++] = sig;
#endif
  return list;
}

// The handler only notes the stop and wakes the wait; stopNow() raises it again.
bool watchStop(const sigset_t& handled, sigset_t& mask) {
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sa.sa_mask = handled;
  sa.sa_flags = SA_RESTART;
  struct sigaction before {};
  if (sigaction(SIGTSTP, &sa, &before) != 0) return false;
  if (before.sa_handler == SIG_IGN) {
    sigaction(SIGTSTP, &before, nullptr);
    return false;
  }
  sigdelset(&mask, SIGTSTP);
  return true;
}

bool stopAsked() { return stopRequested != 0; }

// The stop raised again while blocked, with its default action: from then on the kernel discards
// it if a continue comes. A continue before that was seen by its handler, which ran by the time
// raise() returned: then the pending stop is discarded by ignoring it. Unblocked, it stops the
// process before the unblocking returns.
void stopNow() {
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &tstp, &before);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  const int continuesAsked = continuesAtStop;
  stopRequested = 0;
  // Not raise(): the C library may block every signal around it, and a stop generated while a
  // continue is still to be delivered discards that continue before its handler has counted it.
  // The same holds for the moment kill() itself takes in the kernel: a continue landing within it
  // (well under a microsecond) is lost, and the stop then waits for another.
  kill(getpid(), SIGTSTP);
  if (signals::continuesSeen() != continuesAsked) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTSTP, &ignore, nullptr);
  } else {
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
  }
  sigaction(SIGTSTP, &ours, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

int waitForInput(int readFd, int wakeFd, int timeoutMs, bool) {
  fd_set in;
  FD_ZERO(&in);
  int highest = -1;
  addTo(in, readFd, highest);
  addTo(in, wakeFd, highest);
  timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  const int ready = select(highest + 1, &in, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
  if (ready < 0) return -1;
  int seen = wakeFd >= 0 && FD_ISSET(wakeFd, &in) ? kWoken : 0;
  // A hung-up terminal is readable: the read that follows finds it gone.
  if (FD_ISSET(readFd, &in)) seen |= kInputReady;
  return seen;
}

void waitWritable(int fd, int timeoutMs) {
  fd_set out;
  FD_ZERO(&out);
  FD_SET(fd, &out);
  timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  select(fd + 1, nullptr, &out, nullptr, &limit);
}

}  // namespace console
