#include "console/posix/TermInfo.h"

#include <cstring>

// Last: the terminfo header defines a macro for every capability name.
#include <curses.h>
#include <term.h>

namespace console {
namespace {

// A capability counts only where its string is the control the renderer
// writes: a terminal that spells it otherwise gets spaces, which are right
// everywhere.
bool gives(const char* name, const char* control) {
  const char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1) && std::strcmp(s, control) == 0;
}

}  // namespace

TerminalCaps terminalCaps() {
  int status = 0;
  // Only the description is read: -1 keeps the library off the terminal.
  if (setupterm(nullptr, -1, &status) != OK) return {};
  TerminalCaps caps;
  caps.erasesInBackground = tigetflag("bce") > 0;
  caps.eraseDown = gives("ed", "\x1b[J");
  caps.eraseLine = gives("el", "\x1b[K");
  caps.eraseChars = gives("ech", "\x1b[%p1%dX");
  del_curterm(cur_term);
  return caps;
}

}  // namespace console
