// The pseudo-terminal a benchmark runs the program on: the program's
// controlling terminal and its three streams, echo off, so that keys typed
// ahead are not counted among the program's bytes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

struct Pty {
  int master = -1;
  int slave = -1;
};

// Opens `p` at cols x rows; nullptr, or the call that failed (errno tells why).
inline const char* openPty(int cols, int rows, Pty& p) {
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) return "posix_openpt";
  const char* name = ptsname(p.master);
  if (name == nullptr) return "ptsname";
  p.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.slave < 0) return "open the terminal";
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(p.master, TIOCSWINSZ, &ws) != 0) return "TIOCSWINSZ";
  termios t{};
  if (tcgetattr(p.slave, &t) != 0) return "tcgetattr";
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (tcsetattr(p.slave, TCSANOW, &t) != 0) return "tcsetattr";
  return nullptr;
}

}  // namespace bench
