// UTF-8, written once: the lengths its lead bytes announce, the bits each byte
// carries, and the encoding of one character. Pure, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console::utf8 {

// The length of a sequence as its first byte announces it, with no check that
// the byte may start one: for text known to be UTF-8 (the program's sources).
constexpr std::size_t announcedLength(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A first byte, checked: the sequence's length and the range its second byte
// must be in (which rules out overlong forms, surrogates and code points past
// U+10FFFF).
struct Lead {
  std::size_t length;  // 0 = not a first byte
  unsigned char low, high;
};

constexpr Lead lead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The bits of the character a first byte of an n-byte sequence carries ...
constexpr char32_t leadBits(unsigned char b, std::size_t n) { return n == 1 ? b : b & (0x7F >> n); }
// ... and the character so far with one more byte's.
constexpr char32_t withContinuation(char32_t ch, unsigned char b) { return (ch << 6) | (b & 0x3F); }

// Writes ch (at most U+10FFFF) to out, which has room for 4 bytes; the count.
constexpr std::size_t encode(char32_t ch, char* out) {
  if (ch < 0x80) {
    out[0] = static_cast<char>(ch);
    return 1;
  }
  const std::size_t n = ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
  constexpr unsigned char kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t i = n - 1; i > 0; --i, ch >>= 6) out[i] = static_cast<char>(0x80 | (ch & 0x3F));
  out[0] = static_cast<char>(kLeadMarks[n] | ch);
  return n;
}

}  // namespace console::utf8
