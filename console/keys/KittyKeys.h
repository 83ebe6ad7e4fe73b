// The keys terminals report by number, and their answers: the kitty keyboard
// protocol's CSI code;mods u and the other keys in their legacy forms with an
// event type, xterm's modifyOtherKeys CSI 27;mods;code ~, and the answers to
// the program's requests, all read in the one grammar of a control
// sequence's parameters.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/keys/KeyEvent.h"

namespace console::detail {

// The kitty protocol's codes of the Alt keys and of AltGr.
inline constexpr std::int64_t kLeftAlt = 57443;
inline constexpr std::int64_t kRightAlt = 57449;
inline constexpr std::int64_t kIsoLevel3Shift = 57453;

// The key (or answer) of a control sequence, by its parameters and final byte.
KeyEvent csiEvent(std::string_view params, unsigned char final);

// Calls f with each code point of a kitty text field that is one.
template <class F>
void forEachCodePoint(std::string_view text, F f) {
  for (std::size_t i = 0; const auto cp = piece(text, ':', i); ++i) {
    const std::int64_t v = number(*cp);
    if (v > 0 && v <= 0x10FFFF) f(static_cast<char32_t>(v));
  }
}

// The first code point of a kitty text field; 0 for none.
char32_t firstCodePoint(std::string_view text);

}  // namespace console::detail
