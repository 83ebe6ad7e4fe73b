// How code page 852 is written to a terminal: the bytes of each byte's
// character in the terminal's encoding. A UTF-8 terminal's come from the code
// page table alone (Utf8Glyphs.cpp, every platform); other charsets' through
// iconv (posix/TerminalCharset.h).
#pragma once

#include <cstdint>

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

// The glyphs of a UTF-8 terminal from the code page table alone, with no
// iconv: the same as glyphsFor("UTF-8"), on every platform.
Glyphs utf8Glyphs();

}  // namespace console
