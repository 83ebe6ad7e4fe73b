// Loaded with LD_PRELOAD into the program under test: each write() and tcsetattr() the program
// makes is carried out and noted, in the order made, in the file CALL_LOG names, so that a test
// can see what was done in what order even where the terminal has gone and took nothing. A note
// is "write <fd> <t> <n> <e>\n" or "tcsetattr <fd> <t> <n> <e>\n", then the n bytes written or of
// the termios given, then "\n"; t is 1 when fd is a device, as a terminal is even once hung up
// (and not a pipe, as the program's self-pipe is), e the size of the file on standard error when
// the call was made, which tells the call's place against what the program wrote there (the C
// library's own streams write there without passing through write()).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using TcsetattrFn = int (*)(int, int, const termios*);

WriteFn realWrite() {
  static auto fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  return fn;
}

TcsetattrFn realTcsetattr() {
  static auto fn = reinterpret_cast<TcsetattrFn>(dlsym(RTLD_NEXT, "tcsetattr"));
  return fn;
}

// Opened before main(), so that a note from a signal handler never opens it.
const int logFd = [] {
  const char* path = std::getenv("CALL_LOG");
  realWrite();
  realTcsetattr();
  return path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
}();

// One note in one write where it fits, so that a note from a signal handler cannot come between
// the parts of another.
void note(const char* kind, int fd, const void* bytes, size_t n) {
  if (logFd < 0) return;
  char record[8192];
  struct stat err {};
  const long long errSize = fstat(2, &err) == 0 ? static_cast<long long>(err.st_size) : -1;
  struct stat target {};
  const int terminal = fstat(fd, &target) == 0 && S_ISCHR(target.st_mode) ? 1 : 0;
  const int len =
      std::snprintf(record, sizeof record, "%s %d %d %zu %lld\n", kind, fd, terminal, n, errSize);
  if (len <= 0) return;
  const auto head = static_cast<size_t>(len);
  if (head + n + 1 > sizeof record) {
    realWrite()(logFd, record, head);
    realWrite()(logFd, bytes, n);
    realWrite()(logFd, "\n", 1);
    return;
  }
  std::memcpy(record + head, bytes, n);
  record[head + n] = '\n';
  realWrite()(logFd, record, head + n + 1);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  const ssize_t written = realWrite()(fd, buf, n);
  const int savedErrno = errno;
  if (fd != logFd) note("write", fd, buf, n);
  errno = savedErrno;
  return written;
}

// The parameters named as <termios.h> names them.
extern "C" int tcsetattr(int fd, int optional_actions, const termios* termios_p) {
  const int result = realTcsetattr()(fd, optional_actions, termios_p);
  const int savedErrno = errno;
  note("tcsetattr", fd, termios_p, sizeof *termios_p);
  errno = savedErrno;
  return result;
}
