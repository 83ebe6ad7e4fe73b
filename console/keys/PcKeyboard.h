// The codes a PC keyboard gives READKEY: for each key, plain and with Shift,
// Ctrl or Alt, one step (the character code) or two (0, then the extended
// code). Shared by every way keys arrive: terminal bytes and console records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

struct Key {
  std::uint8_t code;
  bool twoStep;  // READKEY returns 0 first, then code
};

constexpr bool operator==(Key a, Key b) { return a.code == b.code && a.twoStep == b.twoStep; }

namespace pc {

// Modifier bits as terminals number them: the modifier parameter minus one.
inline constexpr unsigned kShift = 1;
inline constexpr unsigned kAlt = 2;
inline constexpr unsigned kCtrl = 4;

// The codes one key gives, plain and with each modifier. With several modifiers
// held, Alt counts first, then Ctrl, then Shift.
struct KeyRow {
  Key plain, shift, ctrl, alt;

  constexpr Key with(unsigned mods) const {
    if (mods & kAlt) return alt;
    if (mods & kCtrl) return ctrl;
    if (mods & kShift) return shift;
    return plain;
  }
};

constexpr Key one(std::uint8_t code) { return {code, false}; }
constexpr Key two(std::uint8_t code) { return {code, true}; }

constexpr KeyRow cursorKey(std::uint8_t plain, std::uint8_t ctrl, std::uint8_t alt) {
  return {two(plain), two(plain), two(ctrl), two(alt)};
}
constexpr KeyRow sameKey(Key key) { return {key, key, key, key}; }
constexpr KeyRow charKey(char c) { return sameKey(one(static_cast<std::uint8_t>(c))); }

inline constexpr KeyRow kHome = cursorKey(71, 119, 151);
inline constexpr KeyRow kUp = cursorKey(72, 141, 152);
inline constexpr KeyRow kPgUp = cursorKey(73, 132, 153);
inline constexpr KeyRow kLeft = cursorKey(75, 115, 155);
inline constexpr KeyRow kRight = cursorKey(77, 116, 157);
inline constexpr KeyRow kEnd = cursorKey(79, 117, 159);
inline constexpr KeyRow kDown = cursorKey(80, 145, 160);
inline constexpr KeyRow kPgDn = cursorKey(81, 118, 161);
inline constexpr KeyRow kIns = cursorKey(82, 146, 162);
inline constexpr KeyRow kDel = cursorKey(83, 147, 163);
inline constexpr KeyRow kTab{one(9), two(15), two(148), two(165)};
inline constexpr KeyRow kBackspace{one(8), one(8), one(127), two(14)};
inline constexpr KeyRow kEnter{one(13), one(13), one(10), two(28)};
inline constexpr KeyRow kKeypadEnter{one(13), one(13), one(10), two(166)};
inline constexpr KeyRow kEsc{one(27), one(27), one(27), two(1)};
inline constexpr KeyRow kKeypadDivide{two(53), two(53), two(149), two(164)};
inline constexpr KeyRow kKeypadBegin = sameKey(two(76));
// Pause has no character: two-step, its scan code 0x45, with any modifier.
inline constexpr KeyRow kPause = sameKey(two(0x45));
// The keypad's * - + type their characters; with Alt they are keys of their own.
inline constexpr KeyRow kKeypadMultiply{one('*'), one('*'), one('*'), two(55)};
inline constexpr KeyRow kKeypadMinus{one('-'), one('-'), one('-'), two(74)};
inline constexpr KeyRow kKeypadPlus{one('+'), one('+'), one('+'), two(78)};
// NUL: terminals send it for Ctrl+Space, which types a space on the PC, and for
// the rarer Ctrl+2 (two-step 3) and Ctrl+@. Read as the key people press.
inline constexpr KeyRow kCtrlSpace{one(' '), one(' '), one(' '), two(57)};

constexpr KeyRow fkey(int n) {
  if (n == 11) return {two(133), two(135), two(137), two(139)};
  if (n == 12) return {two(134), two(136), two(138), two(140)};
  const auto code = [n](int f1) { return two(static_cast<std::uint8_t>(f1 + n - 1)); };
  return {code(59), code(84), code(94), code(104)};
}

struct AltKeyRow {
  std::string_view unshifted, shifted;
  std::uint8_t firstCode;
};
// Rows of a US keyboard with the scan code of their first key.
inline constexpr AltKeyRow kAltKeyRows[] = {
    {"qwertyuiop", "QWERTYUIOP", 16},
    {"asdfghjkl", "ASDFGHJKL", 30},
    {"zxcvbnm", "ZXCVBNM", 44},
    {"1234567890-=", "!@#$%^&*()_+", 120},
    {"[]", "{}", 26},
    {";'`", ":\"~", 39},
    {"\\", "|", 43},
    {",./", "<>?", 51},
    {" ", " ", 57},
};

// Alt with an ASCII character: the scan code of its key on a US keyboard, shifted
// or not. A Ctrl+letter control byte counts as its letter. 0 = no Alt code.
inline constexpr std::array<std::uint8_t, 128> kAltCodes = [] {
  std::array<std::uint8_t, 128> codes{};
  const auto keyRow = [&codes](std::string_view keys, std::uint8_t first) {
    for (char c : keys) codes[static_cast<unsigned char>(c)] = first++;
  };
  for (const auto& [unshifted, shifted, first] : kAltKeyRows) {
    keyRow(unshifted, first);
    keyRow(shifted, first);
  }
  for (char c = 'a'; c <= 'z'; ++c) codes[c & 0x1F] = codes[static_cast<unsigned char>(c)];
  // Ctrl+\ ] ^ _ send 28..31.
  codes[0x1C] = codes['\\'];
  codes[0x1D] = codes[']'];
  codes[0x1E] = codes['^'];
  codes[0x1F] = codes['_'];
  return codes;
}();

// Ctrl with a key that has no control character of its own on a terminal but
// sends one there all the same: Ctrl+2 the NUL, Ctrl+6 and Ctrl+- 30 and 31.
struct CtrlKey {
  char32_t ch;  // the key's unshifted character
  Key key;
};
inline constexpr CtrlKey kCtrlKeys[] = {{'2', two(3)}, {'6', one(30)}, {'-', one(31)}};

// Keys that Ctrl turns into a control byte: the letters, and [ \ ] (Esc, and
// the bytes a terminal without the protocol sends, Ctrl+\ being its quit key).
constexpr bool hasCtrlByte(char32_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '[' || ch == '\\' ||
         ch == ']';
}

// Ctrl with the key of a character: its control byte, or the key kCtrlKeys
// gives; nothing where Ctrl changes nothing.
constexpr std::optional<Key> ctrlKeyOf(char32_t ch) {
  if (hasCtrlByte(ch)) return one(static_cast<std::uint8_t>(ch & 0x1F));
  for (const CtrlKey& k : kCtrlKeys) {
    if (k.ch == ch) return k.key;
  }
  return std::nullopt;
}

// Alt with the key that types an ASCII character on a US keyboard; 0 for none.
constexpr std::uint8_t altCodeOf(char32_t ch) { return ch < kAltCodes.size() ? kAltCodes[ch] : 0; }

// Alt with a key of the typing block, by its scan code: the scan code itself,
// but for the digit row, whose Alt codes run 120..131 from "1" to "=" (the
// first code of that row in kAltKeyRows); 0 for none.
constexpr std::uint8_t altCodeOfScanCode(std::uint16_t scanCode) {
  if (scanCode >= 0x02 && scanCode <= 0x0D) return static_cast<std::uint8_t>(scanCode + 118);
  return scanCode < 0x80 ? static_cast<std::uint8_t>(scanCode) : 0;
}

}  // namespace pc
}  // namespace console
