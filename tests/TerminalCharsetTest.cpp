// Code page 852 bytes as the terminal's encoding shows them: one cell each.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "console/posix/PosixConsole.h"
#include "console/posix/TerminalCharset.h"

namespace {

TEST(TerminalCharset, GlyphsInEachCharset) {
  struct Case {
    const char* codeset;
    std::uint8_t byte;
    std::string shown;
  };
  const Case cases[] = {
      {"UTF-8", 0x81, "\xC3\xBC"},      // ü
      {"UTF-8", 0xB1, "\xE2\x96\x92"},  // ▒
      {"UTF-8", 'a', "a"},
      {"ISO-8859-2", 0x81, "\xFC"},   // the charset's own ü
      {"ISO-8859-2", 0xB1, "#"},      // it has no shades
      {"ANSI_X3.4-1968", 0x81, "u"},  // the C locale: a transliteration
      {"ANSI_X3.4-1968", 0xB1, "#"},
      {"ANSI_X3.4-1968", 0xC4, "-"},  // ─
      {"UTF-8", 0x07, "?"},           // control bytes would steer the terminal
      {"UTF-8", 0x7F, "?"},
  };
  for (const Case& c : cases) {
    console::Glyphs glyphs = console::glyphsFor(c.codeset);
    const auto& g = glyphs.of[c.byte];
    EXPECT_EQ(std::string(g.bytes, g.size), c.shown) << c.codeset << " " << +c.byte;
  }
}

TEST(TerminalCharset, LinuxConsoleByItsTerminalName) {
  const std::pair<const char*, bool> names[] = {
      {"linux", true}, {"linux-16color", true}, {"xterm-256color", false}, {"linuxx", false},
      {"", false},     {nullptr, false},
  };
  for (const auto& [term, linux] : names) {
    EXPECT_EQ(console::decoderConfigFor("UTF-8", 127, term).linuxConsole, linux)
        << (term ? term : "(unset)");
  }
}

TEST(TerminalCharset, EverySingleByteGlyphIsOneByte) {
  for (const char* codeset : {"ISO-8859-2", "ANSI_X3.4-1968"}) {
    console::Glyphs glyphs = console::glyphsFor(codeset);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(glyphs.of[b].size, 1) << codeset << " " << b;
  }
}

// Where iconv cannot be opened (a system without the C library's gconv modules), ASCII is itself
// and the rest what the C locale's own conversion shows: the page as in that locale.
TEST(TerminalCharset, WithoutIconvTheCLocalesGlyphs) {
  console::Glyphs none = console::glyphsThroughIconv("NO-SUCH-CHARSET");
  console::Glyphs ascii = console::glyphsFor("ANSI_X3.4-1968");
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(std::string(none.of[b].bytes, none.of[b].size),
              std::string(ascii.of[b].bytes, ascii.of[b].size))
        << b;
  }
}

// The scripted back end's glyphs, made without iconv, are a UTF-8 terminal's.
TEST(TerminalCharset, Utf8GlyphsNeedNoIconv) {
  console::Glyphs fromIconv = console::glyphsThroughIconv("UTF-8");
  console::Glyphs fromTable = console::utf8Glyphs();
  for (int b = 0; b < 256; ++b) {
    const auto& want = fromIconv.of[b];
    const auto& got = fromTable.of[b];
    EXPECT_EQ(std::string(got.bytes, got.size), std::string(want.bytes, want.size)) << b;
  }
}

// The program's own table against the C library's conversion.
TEST(TerminalCharset, CodePageTableMatchesIconv) {
  std::array<char32_t, 128> high = console::highHalfOf("CP852");
  for (int b = 0x80; b < 0x100; ++b) {
    EXPECT_EQ(console::cp852ToUnicode(static_cast<std::uint8_t>(b)), high[b - 0x80]) << b;
  }
}

}  // namespace
