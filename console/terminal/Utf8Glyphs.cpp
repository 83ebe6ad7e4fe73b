/*
 * Turns each code page 852 byte into ready UTF-8 bytes, so drawing only copies them.
 */
#include "console/CodePage.h"
#include "console/Utf8.h"
#include "console/terminal/Glyphs.h"

namespace console {

Glyphs utf8Glyphs() {
  Glyphs g{};
  // An int counter, since an 8-bit one would wrap before reaching 256.
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    Glyphs::Glyph& glyph = g.of[byte];
    char32_t ch = cp852ToUnicode(byte);
    auto* out = glyph.bytes;
    if (ch < 0x20 || ch == 0x7F) {
      // Control bytes would steer the terminal.
      *out++ = '?';
    } else {
      out += utf8::encode(ch, out);
    }
    glyph.size = static_cast<std::uint8_t>(out - glyph.bytes);
  }
  return g;
}

}  // namespace console
