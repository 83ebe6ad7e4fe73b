// Turns the bytes a terminal sends for key presses into the key codes READKEY
// returns. Pure: bytes and clock readings go in, keys come out; the caller does
// the reading, the waiting and the two-step return. (Text in a multibyte
// charset other than UTF-8 is decoded by the C library, under LC_CTYPE.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys/AltKeypad.h"
#include "console/keys/KeyGrammar.h"
#include "console/keys/PcKeyboard.h"
#include "console/keys/Reply.h"
#include "console/keys/WindowsKeys.h"

namespace console {

using Millis = std::int64_t;  // a monotonic clock reading, passed in

// A lone ESC, or ESC and one more byte, is only known to be a key of its own once
// this long has passed without another byte.
inline constexpr Millis kEscapeTimeout = 50;
// Once more of a sequence has arrived, the rest may come late over a slow link:
// wait this long for it, still too short for a person to notice.
inline constexpr Millis kSequenceTimeout = 300;
// A sequence longer than this is no key and no reply of a terminal: it is
// dropped whole, its bytes skipped up to its end as they arrive.
inline constexpr std::size_t kMaxSequence = 512;

// The erase byte (termios VERASE) where the terminal tells none: DEL, as terminals send for
// Backspace by default.
inline constexpr std::uint8_t kDefaultErase = 127;

struct DecoderConfig {
  std::uint8_t verase = kDefaultErase;  // the terminal's erase byte (termios VERASE) = Backspace
  Charset charset = Charset::kUtf8;
  std::array<char32_t, 128> high{};  // high[b - 0x80] is the Unicode char of byte b (0 = none)
  // The Linux console: its Alt is an ESC prefix, and it composes Alt+keypad codes
  // itself and sends the character of the number, so a C1 character is such a
  // code (U+0081 is 129), not Alt with a control key. Its Pause key sends CSI P.
  bool linuxConsole = false;
  // What is kept of a sequence before it is dropped whole; smaller only in
  // tests and fuzzing, where short inputs should reach the bound too.
  std::size_t maxSequence = kMaxSequence;
};

// decoderConfigFor(), the configuration for a terminal's charset, is the
// POSIX console's (posix/PosixConsole.h): it needs iconv and the locale.

namespace detail {
struct KeyEvent;
}  // namespace detail

// Charset, the charsets the decoder reads, is the grammar's (KeyGrammar.h).

class KeyDecoder : private detail::TokenSink {
 public:
  explicit KeyDecoder(DecoderConfig cfg = {});

  // Bytes as they arrived, with the time they were read.
  void feed(const std::uint8_t* data, std::size_t n, Millis now);

  // The next complete key, if any.
  std::optional<Key> next(Millis now);

  // The next answer to a request read, if any, each once: keys and answers come apart, so the
  // caller takes each when it wants them. A pause that ends in next() may complete one.
  std::optional<Reply> nextReply();

  // When to call next() again if no more bytes come: the last byte's time plus
  // the pause the incomplete sequence waits for, a time already past while keys
  // are ready, nothing otherwise.
  std::optional<Millis> deadline() const;

  // No key, reply or character is in progress: the bytes fed so far end where
  // one does, so a reader that wants one key at a time may stop reading here.
  bool endsOnWholeKey() const { return !grammar_.pending(); }

  // The terminal has sent a key record (win32-input-mode is in force): keys come in its forms.
  bool recordsRead() const { return recordsRead_; }
  // An over-long sequence is being skipped: what follows up to its end is dropped whatever it is.
  bool skipping() const { return grammar_.skipping(); }

 private:
  // A token of the grammar, read as a key, a reply or nothing.
  void take(const detail::Token& token) override;
  detail::KeyEvent eventOf(const detail::Token& token) const;
  bool keysReady() const { return readyFrom_ < ready_.size(); }
  // How long the incomplete bytes wait for the rest.
  Millis pause() const { return grammar_.waitsLong() ? kSequenceTimeout : kEscapeTimeout; }
  bool expiredAt(Millis now) const;
  void handle(const detail::KeyEvent& event);
  void trackModifier(const detail::KeyEvent& event);
  void noteReply(const detail::KeyEvent& event);

  DecoderConfig cfg_;
  detail::KeyGrammar grammar_;
  Millis lastByteAt_ = 0;
  std::vector<Key> ready_;  // keys decoded, from ready_[readyFrom_] on not yet taken
  std::size_t readyFrom_ = 0;
  std::vector<Reply> replies_;  // read, from replies_[repliesFrom_] on not yet taken
  std::size_t repliesFrom_ = 0;

  // The terminal has answered the kitty protocol's query: CSI P is F1, and ESC [
  // always starts a sequence, never Alt+[.
  bool kittyAnswered_ = false;
  // The kitty protocol reports the Alt keys themselves; these say which are held
  // (the right one types as AltGr) and hold the code being typed on the keypad.
  bool leftAltHeld_ = false;
  bool rightAltHeld_ = false;
  bool rightAltLast_ = false;  // of the two, the right Alt went down last
  AltKeypad altKeypad_;
  // What lasts between key records (win32-input-mode): their own Alt+keypad code.
  win::KeyState records_;
  bool recordsRead_ = false;
};

}  // namespace console
