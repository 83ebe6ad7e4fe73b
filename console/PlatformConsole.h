// Where the console comes from: each platform defines openPlatformConsole()
// once (PosixConsole.cpp, WindowsConsole.cpp).
#pragma once

#include <memory>

#include "console/Backend.h"
#include "console/ConsoleError.h"

namespace console {

// The platform's console, switched into the program's modes; nullptr and the
// reason in `error` when there is none.
std::unique_ptr<Backend> openPlatformConsole(ConsoleError& error);

// The platform's own words for the program's messages, which the program
// frames and says: why there is no page, that the console went away during the
// run, and the keys beyond "any key" that --help lists (Ctrl+Z is POSIX job
// control; the Windows console has none).
extern const char kNoConsoleWords[];
extern const char kGoneWords[];
extern const char kPlatformKeysHelp[];

}  // namespace console
