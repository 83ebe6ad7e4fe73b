// Turns the bytes a terminal sends for key presses into the key codes READKEY
// returns. Pure: bytes and clock readings go in, keys come out; the caller does
// the reading, the waiting and the two-step return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "console/PcKeys.h"

namespace console {

using Millis = std::int64_t;  // a monotonic clock reading, passed in

// A lone ESC is only known to be the Esc key once this long has passed without
// another byte; the same pause resolves any other incomplete sequence.
inline constexpr Millis kEscapeTimeout = 50;

struct DecoderConfig {
  std::uint8_t verase = 127;         // the terminal's erase byte (termios VERASE) = Backspace
  bool utf8 = true;                  // input bytes are UTF-8; otherwise a single-byte charset:
  std::array<char32_t, 128> high{};  // high[b - 0x80] is the Unicode char of byte b (0 = none)
};

namespace detail {
struct KeyEvent;
}

class KeyDecoder {
 public:
  explicit KeyDecoder(DecoderConfig cfg = {});

  // Bytes as they arrived, with the time they were read.
  void feed(const std::uint8_t* data, std::size_t n, Millis now);

  // The next complete key, if any.
  std::optional<Key> next(Millis now);

  // When to call next() again if no more bytes come: the last byte's time plus
  // kEscapeTimeout while an incomplete sequence waits, a time already past while
  // keys are ready, nothing otherwise.
  std::optional<Millis> deadline() const;

 private:
  // Decodes the buffered bytes into ready_; with flushIncomplete, a trailing
  // incomplete sequence is resolved instead of waited for.
  void decode(bool flushIncomplete);
  void handle(const detail::KeyEvent& event);
  void trackModifier(const detail::KeyEvent& event);

  DecoderConfig cfg_;
  std::string buf_;  // undecoded bytes: at most one incomplete sequence between calls
  Millis lastByteAt_ = 0;
  std::deque<Key> ready_;

  // The kitty protocol reports the Alt keys themselves; these say which are held
  // and hold the code being typed on the keypad with the left Alt.
  bool leftAltHeld_ = false;
  bool rightAltHeld_ = false;
  std::uint8_t altKeypadCode_ = 0;
};

}  // namespace console
