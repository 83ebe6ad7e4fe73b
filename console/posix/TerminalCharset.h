// Code page 852 on a POSIX terminal, whose charset the locale names: how each
// byte is shown, and what a single-byte charset's upper half stands for. Both
// come from the C library's iconv (TerminalCharset.cpp, POSIX only), but for
// UTF-8, which needs none (Utf8Glyphs.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "console/CodePage.h"
#include "console/terminal/Glyphs.h"

namespace console {

// For a terminal charset as nl_langinfo(CODESET) names it ("UTF-8",
// "ISO-8859-2", "ANSI_X3.4-1968", ...). Where the charset lacks a character a
// transliteration stands in for it, or "?" when that is not one character.
// Where iconv cannot convert to the charset at all, ASCII is written as
// itself and the rest as the C locale shows them. Control bytes, which would
// steer the terminal, are shown as "?".
Glyphs glyphsFor(const char* codeset);
// The same through iconv for every charset, UTF-8 included (which glyphsFor
// takes from the table): what the table is checked against.
Glyphs glyphsThroughIconv(const char* codeset);

// For single-byte charsets: the Unicode character of each byte 0x80..0xFF
// (0 where there is none).
std::array<char32_t, 128> highHalfOf(const char* codeset);

}  // namespace console
