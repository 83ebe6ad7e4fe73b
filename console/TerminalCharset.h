// Code page 852 on a POSIX terminal, whose charset the locale names: how each
// byte is shown, and what a single-byte charset's upper half stands for. Both
// come from the C library's iconv (TerminalCharset.cpp, POSIX only), but for
// UTF-8, which needs none (Utf8Glyphs.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "console/CodePage.h"
#include "console/KeyDecoder.h"

namespace console {

// How each code page 852 byte is written in the terminal's encoding: one
// character cell per byte, so the layout keeps its columns.
struct Glyphs {
  struct Glyph {
    char bytes[7];
    std::uint8_t size;
  };
  Glyph of[256];
};

// For a terminal charset as nl_langinfo(CODESET) names it ("UTF-8",
// "ISO-8859-2", "ANSI_X3.4-1968", ...). Where the charset lacks a character a
// transliteration stands in for it, or "?" when that is not one character.
// Control bytes, which would steer the terminal, are shown as "?".
Glyphs glyphsFor(const char* codeset);
// The same through iconv for every charset, UTF-8 included (which glyphsFor
// takes from the table): what the table is checked against.
Glyphs glyphsThroughIconv(const char* codeset);

// The glyphs of a UTF-8 terminal from the code page table alone, with no
// iconv: the same as glyphsFor("UTF-8"), on every platform.
Glyphs utf8Glyphs();

// For single-byte charsets: the Unicode character of each byte 0x80..0xFF
// (0 where there is none).
std::array<char32_t, 128> highHalfOf(const char* codeset);

// The key decoder's configuration for a terminal whose charset
// nl_langinfo(CODESET) names, with LC_CTYPE already set to the user's locale,
// and whose kind TERM names (nullptr when unset).
DecoderConfig decoderConfigFor(const char* codeset, std::uint8_t verase, const char* term);

}  // namespace console
