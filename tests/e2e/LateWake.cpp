// Loaded with LD_PRELOAD into the program under test, it runs the program as the scheduler runs a
// process it keeps waiting under load: what wakes the program from poll() (input from a terminal,
// a signal) has it run again only LATE_WAKE_MS milliseconds later, and its signals are delivered
// only then. Only the process whose name is LATE_WAKE_PROGRAM is slowed (the shell that starts it
// gets the same environment).
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <sys/signalfd.h>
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
  // Readable while a signal waits, held: an endless wait for input stays one endless poll, so
  // that the tests see the program at rest as it would be without the shim.
  int signals = [] {
    sigset_t all;
    sigfillset(&all);
    return signalfd(-1, &all, SFD_NONBLOCK | SFD_CLOEXEC);
  }();
};

// Made before main(), so that a poll from a signal handler never builds it.
const Settings settings;

long nowMs();

// A timed poll of nothing, not a sleep: the tests read it as a pause that ends by itself.
void pause(PollFn realPoll, long ms) {
  for (const long end = nowMs() + ms; nowMs() < end;) {
    realPoll(nullptr, 0, static_cast<int>(end - nowMs()));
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
  constexpr nfds_t kMostWatched = 16;
  if (timeout < 0 && settings.signals >= 0 && n < kMostWatched) {
    pollfd watched[kMostWatched + 1];
    std::copy(fds, fds + n, watched);
    watched[n] = {settings.signals, POLLIN, 0};
    const int ready = realPoll(watched, n + 1, -1);
    for (nfds_t i = 0; i < n; ++i) fds[i].revents = watched[i].revents;
    if (ready <= 0 || watched[n].revents == 0) return ready;
    if (ready > 1) return ready - 1;
    signalSince = nowMs();  // a signal, and no input yet
  }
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
  if (ready > 0 && terminalInput(fds, nfds)) pause(realPoll, settings.ms);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = pollErrno;
  return signalled ? -1 : ready;
}
