#include <gtest/gtest.h>

#include <string>

#include "console/Utf8.h"

namespace {

namespace utf8 = console::utf8;

// Each length's first and last character, against their bytes as the
// standard gives them; and back through the lead and continuation bits.
TEST(Utf8, EncodesEachLengthAtItsBoundsAndDecodesBack) {
  const struct {
    char32_t ch;
    std::string bytes;
  } cases[] = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2592, "\xE2\x96\x92"},  // a shade of the page's frame
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    char out[4];
    const std::size_t n = utf8::encode(c.ch, out);
    EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << static_cast<unsigned>(c.ch);
    const auto lead = static_cast<unsigned char>(c.bytes[0]);
    EXPECT_EQ(utf8::announcedLength(lead), n);
    char32_t back = utf8::leadBits(lead, n);
    for (std::size_t i = 1; i < n; ++i) {
      back = utf8::withContinuation(back, static_cast<unsigned char>(c.bytes[i]));
    }
    EXPECT_EQ(static_cast<unsigned>(back), static_cast<unsigned>(c.ch));
  }
}

}  // namespace
