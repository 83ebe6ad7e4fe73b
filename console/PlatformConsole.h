// Where the console comes from: each platform defines openPlatformConsole()
// once (PosixConsole.cpp, WindowsConsole.cpp).
#pragma once

#include <memory>

#include "console/Backend.h"

namespace console {

enum class ConsoleError {
  kNone,
  kNoConsole,  // no terminal or console to draw on
  kGone,       // it went away
};

// The platform's console, switched into the program's modes; nullptr and the
// reason in `error` when there is none.
std::unique_ptr<Backend> openPlatformConsole(ConsoleError& error);

}  // namespace console
