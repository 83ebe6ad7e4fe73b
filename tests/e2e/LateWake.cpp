// Loaded with LD_PRELOAD into the program under test, it runs the program as the scheduler runs a
// process it keeps waiting under load: what wakes the program from poll() (input from a terminal,
// a signal) has it run again only LATE_WAKE_MS milliseconds later, and its signals are delivered
// only then. Only the process whose name is LATE_WAKE_PROGRAM is slowed (the shell that starts it
// gets the same environment).
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using PollFn = int (*)(pollfd*, nfds_t, int);

bool isTheProgram() {
  const char* name = std::getenv("LATE_WAKE_PROGRAM");
  return name != nullptr && std::strcmp(name, program_invocation_short_name) == 0;
}

struct Settings {
  PollFn realPoll = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "poll"));
  long ms =
      isTheProgram() && std::getenv("LATE_WAKE_MS") ? std::atol(std::getenv("LATE_WAKE_MS")) : 0;
};

// Made before main(), so that a poll from a signal handler never builds it.
const Settings settings;

void pause(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool terminalInput(const pollfd* fds, nfds_t n) {
  for (nfds_t i = 0; i < n; ++i) {
    if ((fds[i].revents & POLLIN) && isatty(fds[i].fd)) return true;
  }
  return false;
}

long nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

bool signalPending() {
  sigset_t pending;
  sigpending(&pending);
  return !sigisemptyset(&pending);
}

constexpr long kSliceMs = 10;

// Polls with the signals held until something is ready, the timeout ends, or a signal has waited
// LATE_WAKE_MS; 0 with `signalled` set for the last.
int pollLate(PollFn realPoll, pollfd* fds, nfds_t n, int timeout, bool& signalled) {
  const long start = nowMs();
  long signalSince = -1;
  for (;;) {
    const long left = timeout < 0 ? kSliceMs : std::max(0L, start + timeout - nowMs());
    const int ready = realPoll(fds, n, static_cast<int>(std::min(left, kSliceMs)));
    if (ready != 0 || (timeout >= 0 && nowMs() >= start + timeout)) return ready;
    if (signalSince < 0 && signalPending()) signalSince = nowMs();
    if (signalSince >= 0 && nowMs() >= signalSince + settings.ms) {
      signalled = true;
      return 0;
    }
  }
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t nfds, int timeout) {
  PollFn realPoll =
      settings.realPoll ? settings.realPoll : reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "poll"));
  if (settings.ms <= 0) return realPoll(fds, nfds, timeout);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  bool signalled = false;
  const int ready = pollLate(realPoll, fds, nfds, timeout, signalled);
  const int pollErrno = signalled ? EINTR : errno;
  if (ready > 0 && terminalInput(fds, nfds)) pause(settings.ms);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = pollErrno;
  return signalled ? -1 : ready;
}
