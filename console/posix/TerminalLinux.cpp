// The terminal layer's system calls on Linux: signalfd, pipe2, /proc and the console's ioctl.
#include <fcntl.h>
#include <linux/kd.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "console/posix/TerminalSystem.h"

namespace console {
namespace {

// SIGTSTP (unless ignored at the start) is kept blocked and pending until the main path carries
// the stop out by unblocking it: the kernel discards a pending stop when a continue comes, so a
// continue at any moment before the stop cancels it. A signalfd wakes the waits meanwhile.
sigset_t stopSignal;
int stopFd = -1;
// The last wait saw the stop pending: the one look at the signals a wait makes is its poll.
volatile sig_atomic_t stopSeen = 0;

}  // namespace

bool openWakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

// /proc's link opens the device itself again: a new description, whatever name it was opened by.
int openAgainForReading(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

// One poll() looks at all three: a closed one is POLLNVAL.
int closedStandardStreams() {
  pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(streams, 3, 0) < 0) return 0;
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (streams[fd].revents & POLLNVAL) closed |= 1 << fd;
  }
  return closed;
}

// Only a virtual console answers for its keyboard.
bool isVirtualConsole(int fd) {
  char type = 0;
  return ioctl(fd, KDGKBTYPE, &type) == 0;
}

// Grown once, for the screen model and all, and never given back (3 system calls a run).
void settleHeap() {
  mallopt(M_TOP_PAD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

SignalList moreFatalSignals() {
  SignalList list;
  for (int sig : {SIGPWR, SIGSTKFLT}) list.sig[list.n++] = sig;
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.sig[list.n++] = sig;
  return list;
}

bool watchStop(const sigset_t&, sigset_t& mask) {
  struct sigaction tstp {};
  if (sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler == SIG_IGN) return false;
  sigemptyset(&stopSignal);
  sigaddset(&stopSignal, SIGTSTP);
  stopFd = signalfd(-1, &stopSignal, SFD_NONBLOCK | SFD_CLOEXEC);
  sigaddset(&mask, SIGTSTP);
  return true;
}

bool stopAsked() { return stopSeen != 0; }

// Its default action stops the process before the unblocking returns.
void stopNow() {
  stopSeen = 0;
  sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
  sigprocmask(SIG_BLOCK, &stopSignal, nullptr);
}

int waitForInput(int readFd, int wakeFd, int timeoutMs, bool stopToo) {
  pollfd pfds[3] = {{readFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  const int ready = poll(pfds, stopToo && stopFd >= 0 ? 3 : 2, timeoutMs);
  if (ready < 0) return -1;
  if (pfds[2].revents & POLLIN) stopSeen = 1;
  int seen = (pfds[1].revents | pfds[2].revents) & POLLIN ? kWoken : 0;
  if (pfds[0].revents & POLLIN) seen |= kInputReady;
  // POLLHUP, POLLERR, POLLNVAL
  if (pfds[0].revents & ~POLLIN) seen |= kTerminalHungUp;
  return seen;
}

void waitWritable(int fd, int timeoutMs) {
  pollfd pfd{fd, POLLOUT, 0};
  poll(&pfd, 1, timeoutMs);
}

}  // namespace console
