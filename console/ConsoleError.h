// What the console facility reports when there is no console, or it went
// away: the program words it and chooses the exit status.
#pragma once

namespace console {

enum class ConsoleError {
  kNone,
  kNoConsole,  // no terminal or console to draw on
  kGone,       // it went away
};

}  // namespace console
