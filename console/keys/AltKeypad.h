// Alt with the keypad's digits, as the PC has it: while an Alt key is held the
// keypad's digit positions build a code (code * 10 + digit, kept to 0..255),
// and releasing Alt delivers it as one ordinary key when it is not 0. Pure,
// one for every way keys arrive (terminal bytes, console records).
#pragma once

#include <cstdint>
#include <optional>

#include "console/keys/PcKeyboard.h"

namespace console {

class AltKeypad {
 public:
  enum Side : std::uint8_t { kLeft = 1, kRight = 2 };

  // A press while no Alt is held starts a new code; a held key's repeats and
  // the other Alt go on with the one being built.
  void press(Side side) {
    if (held_ == 0) code_ = 0;
    held_ |= side;
  }

  // The code, when the released Alt was held and the code is not 0.
  std::optional<Key> release(Side side) {
    if ((held_ & side) == 0) return std::nullopt;
    held_ &= ~side;
    const std::uint8_t code = code_;
    code_ = 0;
    return code != 0 ? std::optional<Key>(pc::one(code)) : std::nullopt;
  }

  std::optional<Key> change(Side side, bool down) {
    if (!down) return release(side);
    press(side);
    return std::nullopt;
  }

  // A keypad digit: false when no Alt is held, and the key is a key.
  bool digit(int d) {
    if (held_ == 0) return false;
    code_ = static_cast<std::uint8_t>((code_ * 10 + d) % 256);
    return true;
  }

  // No Alt is held, whatever releases were missed.
  void reset() { *this = {}; }

 private:
  unsigned held_ = 0;
  std::uint8_t code_ = 0;
};

}  // namespace console
