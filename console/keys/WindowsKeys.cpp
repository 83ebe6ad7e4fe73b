#include "console/keys/WindowsKeys.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "console/CodePage.h"

namespace console::win {
namespace {

// Keys whose own key-down gives nothing: the modifiers and the locks (and the
// Windows keys, which belong to the desktop).
constexpr std::uint16_t kSilentKeys[] = {
    kVkShift, kVkControl, kVkMenu,                    // either side
    0x14,                                             // Caps Lock
    0x90,     0x91,                                   // Num Lock, Scroll Lock
    0xA0,     0xA1,       0xA2,    0xA3, 0xA4, 0xA5,  // left and right Shift, Ctrl, Alt
    0x5B,     0x5C,                                   // left and right Windows keys
};

bool isSilent(std::uint16_t vk) {
  return std::ranges::find(kSilentKeys, vk) != std::end(kSilentKeys);
}

// Keys with a code table of their own, by scan code. The keypad's cursor
// positions share their scan codes with the cursor block beside it, which
// gives the same codes; Enter and "/" differ from their keypad twins, which
// have kEnhancedKey set.
enum class Block : std::uint8_t { kEither, kMain, kExtended };

struct NamedKey {
  std::uint16_t scanCode;
  Block block;
  pc::KeyRow row;
};

constexpr NamedKey kNamedKeys[] = {
    {0x01, Block::kEither, pc::kEsc},           {0x0E, Block::kEither, pc::kBackspace},
    {0x0F, Block::kEither, pc::kTab},           {0x1C, Block::kMain, pc::kEnter},
    {0x1C, Block::kExtended, pc::kKeypadEnter}, {0x35, Block::kExtended, pc::kKeypadDivide},
    {0x3B, Block::kEither, pc::fkey(1)},        {0x3C, Block::kEither, pc::fkey(2)},
    {0x3D, Block::kEither, pc::fkey(3)},        {0x3E, Block::kEither, pc::fkey(4)},
    {0x3F, Block::kEither, pc::fkey(5)},        {0x40, Block::kEither, pc::fkey(6)},
    {0x41, Block::kEither, pc::fkey(7)},        {0x42, Block::kEither, pc::fkey(8)},
    {0x43, Block::kEither, pc::fkey(9)},        {0x44, Block::kEither, pc::fkey(10)},
    {0x57, Block::kEither, pc::fkey(11)},       {0x58, Block::kEither, pc::fkey(12)},
    {0x47, Block::kEither, pc::kHome},          {0x48, Block::kEither, pc::kUp},
    {0x49, Block::kEither, pc::kPgUp},          {0x4B, Block::kEither, pc::kLeft},
    {0x4C, Block::kEither, pc::kKeypadBegin},   {0x4D, Block::kEither, pc::kRight},
    {0x4F, Block::kEither, pc::kEnd},           {0x50, Block::kEither, pc::kDown},
    {0x51, Block::kEither, pc::kPgDn},          {0x52, Block::kEither, pc::kIns},
    {0x53, Block::kEither, pc::kDel},           {0x45, Block::kEither, pc::kPause},
};

// The keypad's positions 0..9 by scan code (Ins, End, Down, PgDn, Left, 5,
// Right, Home, Up, PgUp), whether Num Lock makes them digits or not.
constexpr std::uint16_t kKeypadDigitScans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                               0x4C, 0x4D, 0x47, 0x48, 0x49};

// A record injected by virtual-key code may come without a scan code: the
// key's scan code on a PC keyboard, and whether it lies in the extended block
// (the keypad's digits by the table above).
struct VirtualKey {
  std::uint16_t vk;
  std::uint16_t scanCode;
  bool extended;
};

constexpr VirtualKey kVirtualKeys[] = {
    {0x08, 0x0E, false}, {0x09, 0x0F, false}, {0x0C, 0x4C, false},  // Backspace Tab Clear
    {0x0D, 0x1C, false}, {0x13, 0x45, false}, {0x1B, 0x01, false},  // Enter Pause Esc
    {0x21, 0x49, true},  {0x22, 0x51, true},  {0x23, 0x4F, true},   // PgUp PgDn End
    {0x24, 0x47, true},  {0x25, 0x4B, true},  {0x26, 0x48, true},   // Home Left Up
    {0x27, 0x4D, true},  {0x28, 0x50, true},  {0x2D, 0x52, true},   // Right Down Ins
    {0x2E, 0x53, true},  {0x5D, 0x5D, true},                        // Del Apps
    {0x6A, 0x37, false}, {0x6B, 0x4E, false}, {0x6D, 0x4A, false},  // keypad * + -
    {0x6E, 0x53, false}, {0x6F, 0x35, true},                        // keypad . /
    {0x70, 0x3B, false}, {0x71, 0x3C, false}, {0x72, 0x3D, false},  // F1 F2 F3
    {0x73, 0x3E, false}, {0x74, 0x3F, false}, {0x75, 0x40, false},  // F4 F5 F6
    {0x76, 0x41, false}, {0x77, 0x42, false}, {0x78, 0x43, false},  // F7 F8 F9
    {0x79, 0x44, false}, {0x7A, 0x57, false}, {0x7B, 0x58, false},  // F10 F11 F12
};

// The unshifted character of the keys that every layout names alike by their
// virtual key, the digits and "-"; 0 for the others. With Ctrl alone the
// console gives some of them no character.
char32_t unshiftedCharacter(std::uint16_t vk) {
  if (vk >= '0' && vk <= '9') return vk;
  return vk == kVkOemMinus ? U'-' : 0;
}

KeyRecord withScanCode(KeyRecord r) {
  if (r.scanCode != 0) return r;
  if (r.virtualKey >= kVkNumpad0 && r.virtualKey <= kVkNumpad9) {
    r.scanCode = kKeypadDigitScans[r.virtualKey - kVkNumpad0];
    return r;
  }
  const auto* at = std::ranges::find(kVirtualKeys, r.virtualKey, &VirtualKey::vk);
  if (at == std::end(kVirtualKeys)) return r;
  r.scanCode = at->scanCode;
  if (at->extended) r.controlKeyState |= kEnhancedKey;
  return r;
}

bool enhanced(const KeyRecord& r) { return (r.controlKeyState & kEnhancedKey) != 0; }

bool ctrlHeld(const KeyRecord& r) {
  return (r.controlKeyState & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
}

// Keys the layout gives characters: space, digits, letters and the OEM keys,
// where dead keys lie.
bool isCharacterKey(std::uint16_t vk) {
  return vk == 0x20 || (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) ||
         (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xE4);
}

// A key-down that only composes: the input method's, or a character key
// giving no character by itself (a dead key; the character it makes comes as
// a record of its own). With Ctrl or the left Alt it is a key of its own.
bool isComposing(const KeyRecord& r) {
  if (r.virtualKey == kVkProcessKey) return true;
  const std::uint32_t s = r.controlKeyState;
  const bool altGr = (s & kRightAltPressed) && ctrlHeld(r);
  return r.unicodeChar == 0 && isCharacterKey(r.virtualKey) && !(s & kLeftAltPressed) &&
         (!ctrlHeld(r) || altGr);
}

std::optional<int> keypadDigit(const KeyRecord& r) {
  if (r.virtualKey >= kVkNumpad0 && r.virtualKey <= kVkNumpad9) return r.virtualKey - kVkNumpad0;
  if (enhanced(r)) return std::nullopt;
  const auto* at = std::ranges::find(kKeypadDigitScans, r.scanCode);
  if (at == std::end(kKeypadDigitScans)) return std::nullopt;
  return static_cast<int>(at - std::begin(kKeypadDigitScans));
}

// The keypad with Num Lock on types digits and the decimal point: characters,
// not cursor keys.
bool isKeypadCharacter(const KeyRecord& r) {
  return !enhanced(r) && r.unicodeChar != 0 && r.scanCode >= 0x47 && r.scanCode <= 0x53;
}

const pc::KeyRow* namedRow(const KeyRecord& r) {
  if (isKeypadCharacter(r)) return nullptr;
  for (const NamedKey& key : kNamedKeys) {
    if (key.scanCode != r.scanCode) continue;
    if (key.block == Block::kEither || (key.block == Block::kExtended) == enhanced(r)) {
      return &key.row;
    }
  }
  return nullptr;
}

// Alt with a key of the typing block: by its scan code, or for a record made
// without one (or with one past the PC's), by the key that types the
// character on a US keyboard.
std::uint8_t altCode(const KeyRecord& r) {
  if (const std::uint8_t code = pc::altCodeOfScanCode(r.scanCode)) return code;
  return pc::altCodeOf(r.unicodeChar);
}

std::optional<Key> character(char16_t ch) {
  // One key per character: the high half of a surrogate pair waits for the low
  // half, and the pair is not in the code page.
  if (ch >= 0xD800 && ch <= 0xDBFF) return std::nullopt;
  if (ch >= 0xDC00 && ch <= 0xDFFF) return pc::one(kCp852Missing);
  return pc::one(unicodeToCp852(ch));
}

// Only the left Alt makes other keys two-step; the right one only builds
// keypad codes.
unsigned modifiersOf(const KeyRecord& r) {
  const std::uint32_t s = r.controlKeyState;
  unsigned mods = 0;
  if (s & kLeftAltPressed) mods |= pc::kAlt;
  if (ctrlHeld(r)) mods |= pc::kCtrl;
  if (s & kShiftPressed) mods |= pc::kShift;
  return mods;
}

bool isAltGr(const KeyRecord& r) {
  const std::uint32_t s = r.controlKeyState;
  return (s & kRightAltPressed) && ctrlHeld(r) && !(s & kLeftAltPressed) && r.unicodeChar != 0;
}

// The Alt held with a key, for keypad codes: the left one, or the right one
// where it is no AltGr (no Ctrl with it).
std::optional<AltKeypad::Side> altHeld(const KeyRecord& r) {
  const std::uint32_t s = r.controlKeyState;
  if (s & kLeftAltPressed) return AltKeypad::kLeft;
  if ((s & kRightAltPressed) && !ctrlHeld(r)) return AltKeypad::kRight;
  return std::nullopt;
}

// One press of a key that is not a modifier.
std::optional<Key> keyOf(const KeyRecord& r) {
  if (isAltGr(r)) return character(r.unicodeChar);
  unsigned mods = modifiersOf(r);
  if (const pc::KeyRow* row = namedRow(r)) return row->with(mods);
  if (mods & pc::kAlt) {
    if (std::uint8_t code = altCode(r)) return pc::two(code);
  }
  // Ctrl with a key it changes: the key the PC gives, by the character a
  // terminal's record carries (xterm.js sends "2" with Ctrl+2) or, where the
  // console sends none, by the virtual key (Ctrl+6 is 30, not its scan code).
  if (mods & pc::kCtrl) {
    const char32_t ch = r.unicodeChar != 0 ? r.unicodeChar : unshiftedCharacter(r.virtualKey);
    if (const std::optional<Key> key = pc::ctrlKeyOf(ch)) return key;
  }
  if (r.unicodeChar != 0) return character(r.unicodeChar);
  // A key without a character: its scan code (Ctrl+2 gives 3, as on the PC).
  if (r.scanCode != 0 && r.scanCode < 0x100) return pc::two(static_cast<std::uint8_t>(r.scanCode));
  return std::nullopt;
}

// An Alt key's own record: which of the two.
std::optional<AltKeypad::Side> altKey(const KeyRecord& r) {
  if (r.virtualKey == kVkLeftMenu) return AltKeypad::kLeft;
  if (r.virtualKey == kVkRightMenu) return AltKeypad::kRight;
  if (r.virtualKey != kVkMenu) return std::nullopt;
  return enhanced(r) ? AltKeypad::kRight : AltKeypad::kLeft;
}

std::vector<Key> altKeyChange(AltKeypad::Side side, const KeyRecord& r, KeyState& state) {
  // AltGr is no Alt: it starts no code.
  if (r.keyDown && side == AltKeypad::kRight && ctrlHeld(r)) return {};
  if (std::optional<Key> key = state.altKeypad.change(side, r.keyDown)) return {*key};
  return {};
}

// A keypad digit with Alt held goes into the code, even where the Alt press
// itself was not seen.
bool composed(const KeyRecord& r, KeyState& state) {
  const std::optional<int> digit = keypadDigit(r);
  const std::optional<AltKeypad::Side> side = altHeld(r);
  if (!digit || !side) return false;
  state.altKeypad.press(*side);
  return state.altKeypad.digit(*digit);
}

}  // namespace

std::vector<Key> translate(const KeyRecord& record, KeyState& state) {
  const KeyRecord r = withScanCode(record);
  if (std::optional<AltKeypad::Side> side = altKey(r)) return altKeyChange(*side, r, state);
  std::vector<Key> keys;
  if (!r.keyDown || isSilent(r.virtualKey) || isComposing(r)) return keys;
  for (int n = 0; n < std::max<int>(r.repeatCount, 1); ++n) {
    if (composed(r, state)) continue;
    if (std::optional<Key> key = keyOf(r)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace console::win
