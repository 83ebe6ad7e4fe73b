// The platform's part of the range-failure report: where the program's code
// lies, which file holds its debug information, and standard error. One
// implementation per platform (FailurePosix.cpp, FailureWindows.cpp).
#pragma once

#include <cstddef>

namespace rt {

// The load base of the module (executable or library) that holds the code at
// pc; nullptr when it cannot be found.
const void* moduleBaseOf(const void* pc);

// The running executable's file, for the debug-information reader; nullptr
// where the reader finds it by itself.
const char* executableFile();

// Writes the whole text to standard error, unchanged (no line-end
// translation).
void writeStderr(const char* text, std::size_t size);

}  // namespace rt
