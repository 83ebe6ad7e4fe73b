// Loaded with LD_PRELOAD into the program under test: counts the system calls of its waits (each
// read of a terminal, each poll and select, each look at the pending signals) and the bytes those
// reads took, and writes "CALLS BYTES\n" to the file WAIT_CALLS names when the program ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using ReadFn = ssize_t (*)(int, void*, size_t);
using PollFn = int (*)(pollfd*, nfds_t, int);
using SelectFn = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
using SigpendingFn = int (*)(sigset_t*);

struct Counts {
  ReadFn read = next<ReadFn>("read");
  PollFn poll = next<PollFn>("poll");
  SelectFn select = next<SelectFn>("select");
  SigpendingFn sigpending = next<SigpendingFn>("sigpending");
  volatile sig_atomic_t calls = 0;
  volatile sig_atomic_t bytes = 0;

  ~Counts() {
    const char* path = std::getenv("WAIT_CALLS");
    if (path == nullptr) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%d %d\n", static_cast<int>(calls),
                                static_cast<int>(bytes));
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || n <= 0) return;
    ssize_t ignored = ::write(fd, line, static_cast<size_t>(n));
    (void)ignored;
    close(fd);
  }
};

Counts counts;

}  // namespace

// The parameters named as the C library's headers name them.
extern "C" ssize_t read(int fd, void* buf, size_t nbytes) {
  const ssize_t got = counts.read(fd, buf, nbytes);
  const int savedErrno = errno;
  if (isatty(fd)) {
    counts.calls = counts.calls + 1;
    if (got > 0) counts.bytes = counts.bytes + static_cast<int>(got);
  }
  errno = savedErrno;
  return got;
}

extern "C" int poll(pollfd* fds, nfds_t nfds, int timeout) {
  counts.calls = counts.calls + 1;
  return counts.poll(fds, nfds, timeout);
}

extern "C" int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                      timeval* timeout) {
  counts.calls = counts.calls + 1;
  return counts.select(nfds, readfds, writefds, exceptfds, timeout);
}

extern "C" int sigpending(sigset_t* set) {
  counts.calls = counts.calls + 1;
  return counts.sigpending(set);
}
