// Loaded with LD_PRELOAD into the program under test: a system without the C library's gconv
// modules (a stripped image, an initramfs), where iconv opens no conversion at all.
#include <iconv.h>

#include <cerrno>

// The C library's own parameter names, as clang-tidy wants a definition to have them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" iconv_t iconv_open(const char* __tocode, const char* __fromcode) {
  (void)__tocode;
  (void)__fromcode;
  errno = EINVAL;
  return reinterpret_cast<iconv_t>(-1);
}
// NOLINTEND(bugprone-reserved-identifier)
