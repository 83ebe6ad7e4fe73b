#include "console/posix/TerminalCharset.h"

namespace console {

Glyphs utf8Glyphs() {
  Glyphs g{};
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    Glyphs::Glyph& glyph = g.of[byte];
    char32_t ch = cp852ToUnicode(byte);
    auto* out = glyph.bytes;
    if (ch < 0x20 || ch == 0x7F) {
      // Control bytes would steer the terminal.
      *out++ = '?';
    } else if (ch < 0x80) {
      *out++ = static_cast<char>(ch);
    } else if (ch < 0x800) {
      *out++ = static_cast<char>(0xC0 | (ch >> 6));
      *out++ = static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (ch >> 12));
      *out++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (ch & 0x3F));
    }
    glyph.size = static_cast<std::uint8_t>(out - glyph.bytes);
  }
  return g;
}

}  // namespace console
