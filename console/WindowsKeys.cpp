#include "console/WindowsKeys.h"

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
    {0x53, Block::kEither, pc::kDel},
};

// The keypad's positions 0..9 by scan code (Ins, End, Down, PgDn, Left, 5,
// Right, Home, Up, PgUp), whether Num Lock makes them digits or not.
constexpr std::uint16_t kKeypadDigitScans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                               0x4C, 0x4D, 0x47, 0x48, 0x49};

bool enhanced(const KeyRecord& r) { return (r.controlKeyState & kEnhancedKey) != 0; }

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

// Alt with a key of the typing block: its scan code, but for the digit row,
// whose Alt codes run 120..131 from "1" to "=".
std::uint8_t altCode(const KeyRecord& r) {
  if (r.scanCode >= 0x02 && r.scanCode <= 0x0D) return static_cast<std::uint8_t>(r.scanCode + 118);
  if (r.scanCode != 0 && r.scanCode < 0x80) return static_cast<std::uint8_t>(r.scanCode);
  // A record made without a scan code: the key that types the character on a
  // US keyboard.
  return r.unicodeChar < 0x80 ? pc::kAltCodes[r.unicodeChar] : 0;
}

std::optional<Key> character(char16_t ch) {
  // One key per character: the high half of a surrogate pair waits for the low
  // half, and the pair is not in the code page.
  if (ch >= 0xD800 && ch <= 0xDBFF) return std::nullopt;
  if (ch >= 0xDC00 && ch <= 0xDFFF) return pc::one(kCp852Missing);
  return pc::one(unicodeToCp852(ch));
}

unsigned modifiersOf(const KeyRecord& r) {
  const std::uint32_t s = r.controlKeyState;
  unsigned mods = 0;
  // The right Alt counts as Alt where the layout has no AltGr (no Ctrl with it).
  bool ctrl = (s & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  if ((s & kLeftAltPressed) || ((s & kRightAltPressed) && !ctrl)) mods |= pc::kAlt;
  if (ctrl) mods |= pc::kCtrl;
  if (s & kShiftPressed) mods |= pc::kShift;
  return mods;
}

bool isAltGr(const KeyRecord& r) {
  const std::uint32_t s = r.controlKeyState;
  return (s & kRightAltPressed) && (s & (kLeftCtrlPressed | kRightCtrlPressed)) &&
         !(s & kLeftAltPressed) && r.unicodeChar != 0;
}

// One press of a key that is not a modifier.
std::optional<Key> keyOf(const KeyRecord& r) {
  if (isAltGr(r)) return character(r.unicodeChar);
  unsigned mods = modifiersOf(r);
  if (const pc::KeyRow* row = namedRow(r)) return row->with(mods);
  if (mods & pc::kAlt) {
    if (std::uint8_t code = altCode(r)) return pc::two(code);
  }
  if (r.unicodeChar != 0) return character(r.unicodeChar);
  // A key without a character: its scan code (Ctrl+2 gives 3, as on the PC).
  if (r.scanCode != 0 && r.scanCode < 0x100) return pc::two(static_cast<std::uint8_t>(r.scanCode));
  return std::nullopt;
}

bool isLeftAlt(const KeyRecord& r) {
  return (r.virtualKey == kVkMenu && !enhanced(r)) || r.virtualKey == 0xA4;
}

std::vector<Key> release(const KeyRecord& r, KeyState& state) {
  std::vector<Key> keys;
  if (!isLeftAlt(r)) return keys;
  if (state.leftAltHeld && state.altCode != 0) keys.push_back(pc::one(state.altCode));
  state = {};
  return keys;
}

}  // namespace

std::vector<Key> translate(const KeyRecord& r, KeyState& state) {
  if (!r.keyDown) return release(r, state);
  // A held Alt repeats its key-down: only the first starts a new code.
  if (isLeftAlt(r) && !state.leftAltHeld) state = {.leftAltHeld = true, .altCode = 0};
  std::vector<Key> keys;
  if (isSilent(r.virtualKey)) return keys;
  for (int n = 0; n < std::max<int>(r.repeatCount, 1); ++n) {
    if (r.controlKeyState & kLeftAltPressed) {
      if (std::optional<int> digit = keypadDigit(r)) {
        state.leftAltHeld = true;
        state.altCode = static_cast<std::uint8_t>((state.altCode * 10 + *digit) % 256);
        continue;
      }
    }
    if (std::optional<Key> key = keyOf(r)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace console::win
