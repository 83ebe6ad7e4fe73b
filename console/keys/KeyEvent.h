// What one character or sequence of a terminal's bytes stands for, and the
// pieces of a control sequence: shared by the decoder proper, the sequence
// tables and the kitty forms. Internal to the key layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/keys/PcKeyboard.h"
#include "console/keys/Reply.h"
#include "console/keys/WindowsKeys.h"

namespace console::detail {

// What one character or sequence stands for, before the state of the Alt keys is
// applied.
struct KeyEvent {
  // kReply: the terminal's answer to one of the program's requests; kRecord: a
  // Windows console key record (KeyRecords.h).
  enum class Kind : std::uint8_t { kNothing, kNamed, kChar, kModifier, kReply, kRecord };
  Kind kind = Kind::kNothing;
  Reply reply;           // kReply
  pc::KeyRow row{};      // kNamed
  char32_t ch = 0;       // kChar: the key's own (unshifted) character
  char32_t shifted = 0;  // kChar: its shifted character, when reported
  char32_t base = 0;     // kChar: the key's character on a US keyboard, when reported
  // kChar: the characters typed, when reported: the kitty protocol's text field
  // (code points separated by ':'), a view into the bytes being decoded.
  std::string_view text;
  unsigned mods = 0;
  bool release = false;
  std::int64_t kittyCode = 0;  // kModifier: which modifier key
  int keypadDigit = -1;        // the digit this keypad key adds to an Alt+keypad code
  win::KeyRecord record;       // kRecord
};

using Kind = KeyEvent::Kind;

inline constexpr bool isParam(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
inline constexpr bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
inline constexpr bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
inline unsigned char at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// Code page 852 has no such character, so it becomes "?".
inline constexpr char32_t kInvalidChar = 0xFFFD;

inline KeyEvent namedEvent(const pc::KeyRow& row, unsigned mods) {
  KeyEvent e;
  e.kind = Kind::kNamed;
  e.row = row;
  e.mods = mods;
  return e;
}

inline KeyEvent charEvent(char32_t ch) {
  KeyEvent e;
  e.kind = Kind::kChar;
  e.ch = ch;
  return e;
}

inline constexpr std::int64_t kNoValue = -1;

// Splits s at each sep; the i-th piece, or nothing past the last.
inline std::optional<std::string_view> piece(std::string_view s, char sep, std::size_t i) {
  for (; i > 0; --i) {
    const std::size_t at = s.find(sep);
    if (at == std::string_view::npos) return std::nullopt;
    s.remove_prefix(at + 1);
  }
  return s.substr(0, s.find(sep));
}

inline std::int64_t number(std::string_view digits) {
  if (digits.empty()) return kNoValue;
  std::int64_t v = 0;
  for (char c : digits) v = std::min<std::int64_t>(v * 10 + (c - '0'), 0x7FFFFFFF);
  return v;
}

}  // namespace console::detail
