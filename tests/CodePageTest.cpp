// Code page 852 bytes as the terminal's encoding shows them: one cell each.
#include <gtest/gtest.h>

#include <string>

#include "console/CodePage.h"

namespace {

TEST(CodePage, FixedTextsBecomeCodePageBytes) {
  EXPECT_EQ(console::cp852("-betüs("), "-bet\x81s(");
  EXPECT_EQ(console::cp852(")▒"), ")\xB1");
  EXPECT_EQ(console::unicodeToCp852(U'ü'), 0x81);
  EXPECT_EQ(console::unicodeToCp852(U'€'), '?');  // not in the code page
  EXPECT_EQ(console::cp852ToUnicode(0x81), U'ü');
}

TEST(CodePage, GlyphsInEachCharset) {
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

TEST(CodePage, EverySingleByteGlyphIsOneByte) {
  for (const char* codeset : {"ISO-8859-2", "ANSI_X3.4-1968"}) {
    console::Glyphs glyphs = console::glyphsFor(codeset);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(glyphs.of[b].size, 1) << codeset << " " << b;
  }
}

}  // namespace
