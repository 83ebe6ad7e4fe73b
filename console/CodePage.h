// The program's text is 8-bit code page 852. These tables translate between
// its bytes and Unicode; they are built once from the C library's iconv.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The Unicode character a code page 852 byte stands for. Bytes 0..31 and 127
// map to the control characters of the same value.
char32_t cp852ToUnicode(std::uint8_t byte);

// The code page 852 byte for a Unicode character; 63 ("?") when the code page
// has none.
std::uint8_t unicodeToCp852(char32_t ch);

inline constexpr std::uint8_t kCp852Missing = '?';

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

// For single-byte charsets: the Unicode character of each byte 0x80..0xFF
// (0 where there is none).
std::array<char32_t, 128> highHalfOf(const char* codeset);

// Fixed texts are kept readable in the sources as UTF-8 and turned into code
// page 852 bytes here.
std::string cp852(std::string_view utf8);

}  // namespace console
