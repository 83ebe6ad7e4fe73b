// Loaded with LD_PRELOAD into the program under test: its terminal is taken for a virtual console
// of the Linux kernel, which answers the keyboard-type query (KDGKBTYPE) with a PC keyboard; every
// other ioctl goes through.
#include <dlfcn.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>

namespace {

using IoctlFn = int (*)(int, unsigned long, void*);

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  static const auto real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == KDGKBTYPE && isatty(fd)) {
    *static_cast<char*>(argument) = KB_101;
    return 0;
  }
  return real(fd, request, argument);
}
