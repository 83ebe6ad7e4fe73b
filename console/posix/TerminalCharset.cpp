#include "console/posix/TerminalCharset.h"

#include <iconv.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/Utf8.h"

namespace console {
namespace {

// The Unicode character of one byte of cd's charset; 0 when it has none.
char32_t decodeByte(iconv_t cd, std::uint8_t byte) {
  char in = static_cast<char>(byte);
  char32_t out = 0;
  char* inp = &in;
  std::size_t inLeft = 1;
  char* outp = reinterpret_cast<char*>(&out);
  std::size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  return out;
}

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// Converts one Unicode character with cd; the output, or empty on failure.
std::size_t convert(iconv_t cd, char32_t ch, char* out, std::size_t room) {
  char* inp = reinterpret_cast<char*>(&ch);
  std::size_t inLeft = sizeof ch;
  char* outp = out;
  std::size_t outLeft = room;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  // Flush any shift state so the glyph stands alone.
  if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  return room - outLeft;
}

bool isOneCharacter(const char* bytes, std::size_t n, bool utf8) {
  if (n == 0) return false;
  if (!utf8) return n == 1;
  return n == utf8::announcedLength(static_cast<unsigned char>(bytes[0]));
}

// One character cell's worth of cd's output for ch, or 0 bytes.
std::size_t glyphOf(iconv_t cd, char32_t ch, bool utf8, Glyphs::Glyph& glyph) {
  std::size_t n = convert(cd, ch, glyph.bytes, sizeof glyph.bytes);
  bool control = n == 1 && static_cast<unsigned char>(glyph.bytes[0]) < 0x20;
  bool unknown = n == 1 && glyph.bytes[0] == '?' && ch != U'?';
  return isOneCharacter(glyph.bytes, n, utf8) && !control && !unknown ? n : 0;
}

// A UTF-8 locale, or null: macOS has no C.UTF-8 (FreeBSD from 13 and glibc from 2.35 have it).
locale_t utf8Locale() {
  for (const char* name : {"C.UTF-8", "en_US.UTF-8"}) {
    if (locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
      return found;
    }
  }
  return static_cast<locale_t>(nullptr);
}

// Each code page byte from 0x80 on as ASCII, where the charset has neither
// the character nor a transliteration, or iconv cannot convert at all (no
// gconv modules): the letter without its accents, the shades as "#", the box
// lines as "-", "|" and "+", as the C library transliterates them into
// ASCII; "?" where that is not one character.
constexpr std::string_view kStandIns =
    "CueaauccleOoiZAC"
    "ELlooLlSsOUTtLxc"
    "aiouAaZzEe!zCs??"
    "###|+AAES+|++Zz+"
    "++++-+Aa+++++-+?"
    "dDDEdNIIe++##TU#"
    "O?ONnnSsRUrUyYt'"
    "-????\?/,???uRr? ";  // the "\?" keeps "??/" from reading as a trigraph
static_assert(kStandIns.size() == 128);

// ASCII needs no conversion; its control bytes would steer the terminal.
char standIn(std::uint8_t byte) {
  if (byte >= 0x80) return kStandIns[byte - 0x80];
  return byte >= 0x20 && byte != 0x7F ? static_cast<char>(byte) : '?';
}

}  // namespace

Glyphs glyphsFor(const char* codeset) {
  // UTF-8 needs no conversion, and the table spares every start a gconv
  // module's loading.
  if (std::strcmp(codeset, "UTF-8") == 0) return utf8Glyphs();
  return glyphsThroughIconv(codeset);
}

Glyphs glyphsThroughIconv(const char* codeset) {
  Glyphs g{};
  std::string target = std::string(codeset) + "//TRANSLIT";
  iconv_t cd = iconv_open(target.c_str(), "UTF-32LE");
  bool utf8 = std::strcmp(codeset, "UTF-8") == 0;
  // The C locale transliterates next to nothing; a UTF-8 locale's tables at least
  // drop accents (u for ü).
  locale_t richer = utf8Locale();
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    Glyphs::Glyph& glyph = g.of[byte];
    char32_t ch = cp852ToUnicode(byte);
    std::size_t n = 0;
    if (ch >= 0x20 && ch != 0x7F && cd != kNoConversion) {
      n = glyphOf(cd, ch, utf8, glyph);
      if (n == 0 && richer != static_cast<locale_t>(nullptr)) {
        locale_t previous = uselocale(richer);
        n = glyphOf(cd, ch, utf8, glyph);
        uselocale(previous);
      }
    }
    if (n == 0) {
      glyph.bytes[0] = standIn(byte);
      n = 1;
    }
    glyph.size = static_cast<std::uint8_t>(n);
  }
  if (richer != static_cast<locale_t>(nullptr)) freelocale(richer);
  if (cd != kNoConversion) iconv_close(cd);
  return g;
}

std::array<char32_t, 128> highHalfOf(const char* codeset) {
  std::array<char32_t, 128> high{};
  iconv_t cd = iconv_open("UTF-32LE", codeset);
  if (cd == kNoConversion) return high;
  for (int b = 0x80; b < 0x100; ++b) {
    high[static_cast<std::size_t>(b - 0x80)] = decodeByte(cd, static_cast<std::uint8_t>(b));
  }
  iconv_close(cd);
  return high;
}

}  // namespace console
