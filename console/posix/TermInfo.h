// What the terminal's description (terminfo, named by TERM) says the
// renderer may use. Read once at the start, by the POSIX back end only, from
// the compiled description itself: libtinfo's setup cost a fifth of a run's
// instructions and 21 system calls for four answers.
#pragma once

#include <string_view>

#include "console/terminal/Render.h"

namespace console {

// All false where TERM is unset or names no description.
TerminalCaps terminalCaps();

// What the bytes of a compiled description (term(5)) say; all false where
// they are not one.
TerminalCaps capsOfDescription(std::string_view bytes);

}  // namespace console
