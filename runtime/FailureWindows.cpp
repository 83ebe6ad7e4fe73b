#include <windows.h>

#include "runtime/FailurePlatform.h"

namespace rt {
namespace {

// The path in the ANSI code page, which the C library's open() takes; false
// when a character of it is not there.
bool toAnsi(const wchar_t* wide, char* out, int size) {
  BOOL lost = FALSE;
  // UTF-8 has every character, and takes no flag for lost ones.
  BOOL* lostFlag = GetACP() == CP_UTF8 ? nullptr : &lost;
  const int n = WideCharToMultiByte(CP_ACP, lostFlag ? WC_NO_BEST_FIT_CHARS : 0, wide, -1, out,
                                    size, nullptr, lostFlag);
  return n > 0 && !lost;
}

}  // namespace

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

// libbacktrace has no way of its own to find the executable on Windows, and
// opens it with open(): a path outside the ANSI code page goes in its short
// form, whose names the file system makes of ASCII.
const char* executableFile() {
  static wchar_t wide[MAX_PATH];
  static wchar_t shortWide[MAX_PATH];
  static char path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  if (toAnsi(wide, path, sizeof path)) return path;
  const DWORD m = GetShortPathNameW(wide, shortWide, MAX_PATH);
  if (m == 0 || m >= MAX_PATH) return nullptr;
  return toAnsi(shortWide, path, sizeof path) ? path : nullptr;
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
