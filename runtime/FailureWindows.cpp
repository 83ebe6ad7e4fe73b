#include <windows.h>

#include "runtime/FailurePlatform.h"

namespace rt {

const void* moduleBaseOf(const void* pc) {
  HMODULE module = nullptr;
  // A module's handle is its load address.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(pc), &module)) {
    return nullptr;
  }
  return module;
}

// libbacktrace has no way of its own to find the executable on Windows.
const char* executableFile() {
  static char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? path : nullptr;
}

// WriteFile, not the C library's text mode, which would turn LF into CR LF
// and so the report's CR LF into CR CR LF.
void writeStderr(const char* text, std::size_t size) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(err, text, static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

}  // namespace rt
