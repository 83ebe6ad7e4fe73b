// Loaded with LD_PRELOAD into the program under test: each write() to a terminal is carried out,
// then takes SLOW_WRITE_MS milliseconds more before it returns, which widens every window in which
// a signal can arrive while the program is writing. With SLOW_WRITE_MATCH set, only writes whose
// bytes contain it are slowed.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

struct Settings {
  WriteFn realWrite = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  long ms = std::getenv("SLOW_WRITE_MS") ? std::atol(std::getenv("SLOW_WRITE_MS")) : 0;
  const char* match = std::getenv("SLOW_WRITE_MATCH");
};

// Made before main(), so that a write from a signal handler never builds it.
const Settings settings;

void pause(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  WriteFn realWrite = settings.realWrite ? settings.realWrite
                                         : reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  const ssize_t written = realWrite(fd, buf, n);
  const int savedErrno = errno;
  const std::string_view bytes(static_cast<const char*>(buf), n);
  if (settings.ms > 0 && isatty(fd) &&
      (settings.match == nullptr || bytes.find(settings.match) != std::string_view::npos)) {
    pause(settings.ms);
  }
  errno = savedErrno;
  return written;
}
