// Windows console key records to READKEY codes. A pure translation, so that it
// is tested on every platform: the Windows back end copies each record into
// a KeyRecord and keeps one KeyState for the whole run.
#pragma once

#include <cstdint>
#include <vector>

#include "console/keys/AltKeypad.h"
#include "console/keys/PcKeyboard.h"

namespace console::win {

// The fields of a console KEY_EVENT_RECORD that the translation reads.
struct KeyRecord {
  bool keyDown = true;
  std::uint16_t repeatCount = 1;
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  char16_t unicodeChar = 0;
  std::uint32_t controlKeyState = 0;
};

// dwControlKeyState bits, as the console sets them.
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;
inline constexpr std::uint32_t kNumLockOn = 0x0020;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;

// Virtual-key codes the translation needs by name.
inline constexpr std::uint16_t kVkShift = 0x10;
inline constexpr std::uint16_t kVkControl = 0x11;
inline constexpr std::uint16_t kVkMenu = 0x12;  // Alt
inline constexpr std::uint16_t kVkLeftMenu = 0xA4;
inline constexpr std::uint16_t kVkRightMenu = 0xA5;
inline constexpr std::uint16_t kVkProcessKey = 0xE5;  // a key the input method takes
inline constexpr std::uint16_t kVkNumpad0 = 0x60;
inline constexpr std::uint16_t kVkNumpad9 = 0x69;
inline constexpr std::uint16_t kVkOemMinus = 0xBD;  // "-" on every layout

// What lasts between records: a code being built with Alt held and keypad
// digits.
struct KeyState {
  AltKeypad altKeypad;
};

// The keys one record gives, in order: none for a modifier, a release or a
// key that only composes (a dead key, the input method's), but an Alt
// release delivers an Alt+keypad code that is not 0; repeatCount of them for
// a held key.
std::vector<Key> translate(const KeyRecord& record, KeyState& state);

}  // namespace console::win
