// Loaded with LD_PRELOAD into the program under test: a terminal that will not leave canonical
// mode. tcsetattr() fails, changing nothing, whenever it is asked to turn ICANON off; every other
// call (giving the terminal's own modes back) goes through.
#include <dlfcn.h>
#include <termios.h>

#include <cerrno>

namespace {

using TcsetattrFn = int (*)(int, int, const termios*);

}  // namespace

extern "C" int tcsetattr(int fd, int when, const termios* t) {
  static const auto real = reinterpret_cast<TcsetattrFn>(dlsym(RTLD_NEXT, "tcsetattr"));
  if ((t->c_lflag & ICANON) == 0) {
    errno = EIO;
    return -1;
  }
  return real(fd, when, t);
}
