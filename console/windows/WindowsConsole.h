// What the Windows console back end tells of itself beyond the back-end seam.
#pragma once

namespace console {

// The calls on the console made so far: what a run costs.
int consoleCallCount();

// For tests: from now on the console refuses the program's input mode, as
// SetConsoleMode() may.
void refuseConsoleModes();

// For tests: the control handler waits this long once it has given the
// console back, before it ends the process, as a handler thread the
// scheduler holds up there would.
void delayControlEndForTests(unsigned ms);

}  // namespace console
