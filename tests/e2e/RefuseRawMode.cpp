// Loaded with LD_PRELOAD into the program under test: a terminal that will not leave canonical
// mode. tcsetattr() fails, changing nothing, whenever it is asked to turn ICANON off; every other
// call (giving the terminal's own modes back) goes through.
#include <dlfcn.h>
#include <termios.h>

#include <cerrno>

namespace {

using TcsetattrFn = int (*)(int, int, const termios*);

}  // namespace

// The C library's own parameter names, as clang-tidy wants a definition to have them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" int tcsetattr(int __fd, int __optional_actions, const termios* __termios_p) {
  static const auto real = reinterpret_cast<TcsetattrFn>(dlsym(RTLD_NEXT, "tcsetattr"));
  if ((__termios_p->c_lflag & ICANON) == 0) {
    errno = EIO;
    return -1;
  }
  return real(__fd, __optional_actions, __termios_p);
}
// NOLINTEND(bugprone-reserved-identifier)
