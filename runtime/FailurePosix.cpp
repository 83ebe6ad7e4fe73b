#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/FailurePlatform.h"

namespace rt {

const void* moduleBaseOf(const void* pc) {
  Dl_info info{};
  return dladdr(pc, &info) != 0 ? info.dli_fbase : nullptr;
}

// libbacktrace finds the executable itself: /proc/self/exe on Linux, sysctl on the BSDs,
// _NSGetExecutablePath on macOS.
const char* executableFile() { return nullptr; }

void writeStderr(const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(STDERR_FILENO, text, size);
    // Interrupted before any byte went out, so text and size still hold for the retry.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace rt
