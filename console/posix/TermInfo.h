// What the terminal's description (terminfo, named by TERM) says the
// renderer may use. Read once at the start, by the POSIX back end only.
#pragma once

#include "console/terminal/Render.h"

namespace console {

// All false where TERM is unset or names no description.
TerminalCaps terminalCaps();

}  // namespace console
