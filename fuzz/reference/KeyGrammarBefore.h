// The key grammar as it was before its states carried their own decisions,
// kept unchanged as the yardstick of the differential check: the grammar of
// the key layer must cut every stream into the same tokens, wait as long and
// resolve alike. Only tests and fuzzing build it; never change it to follow
// the key layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/keys/KeyGrammar.h"

namespace console::before {

using detail::Sequence;

struct Token {
  enum class Kind : std::uint8_t {
    kAscii,     // a byte below 0x80, control bytes too
    kChar,      // a character from bytes 0x80 on; kInvalidChar for bytes that make none
    kSequence,  // a sequence of the key table, whole
    kCsi,       // any other control sequence without intermediate bytes
    kIgnored,   // no key: a string, a mouse report, a sequence broken, unknown or too long
  };
  Kind kind = Kind::kIgnored;
  // An ESC came just before it. Before a character it makes Alt with it; before
  // a sequence (ESC ESC [ A) Alt with the sequence's key where it is one, else
  // an Esc of its own: the decoder knows which sequences are keys.
  bool alt = false;
  char32_t ch = 0;                     // kAscii, kChar
  const Sequence* sequence = nullptr;  // kSequence
  std::string_view params;             // kCsi: the parameter bytes
  unsigned char final = 0;             // kCsi
  std::string_view bytes;              // kSequence, kCsi: from the ESC of ESC [ or ESC O on
};

// Where the tokens go, as they are made. The views in a token last until the
// next byte is put.
class TokenSink {
 public:
  virtual void take(const Token& token) = 0;

 protected:
  ~TokenSink() = default;
};

class KeyGrammar {
 public:
  // A sequence or string that reaches maxSequence bytes is dropped whole, the
  // rest of it skipped as it arrives. (Every sequence of the key table is far
  // shorter than any bound.)
  KeyGrammar(Charset charset, const std::array<char32_t, 128>& high, std::size_t maxSequence);

  void put(std::uint8_t byte, TokenSink& sink);
  void put(const std::uint8_t* bytes, std::size_t n, TokenSink& sink);

  // Bytes of a token are in progress: a character, ESC, a sequence or a string.
  bool pending() const { return state_ != State::kGround; }
  // An over-long sequence or string is being skipped: what follows up to its
  // end is dropped, whatever it is.
  bool skipping() const { return pending() && overflowed_; }

  // The incomplete bytes are more than a key's worth (a sequence on its way,
  // a character begun), so the rest may come late. Only while pending().
  bool waitsLong() const;

  // The pause of the incomplete bytes is over: they are resolved into tokens as
  // they stand, and the grammar is back at the start.
  void resolve(TokenSink& sink);

  // Once the terminal speaks the kitty protocol, ESC [ always starts a sequence:
  // never Alt+[.
  void bracketAlwaysStartsASequence() { bracketIsCsi_ = true; }

 private:
  enum class State : std::uint8_t {
    kGround,
    kChar,  // a character of more than one byte, after ESC too
    kEscape,
    kCsiEntry,
    kCsiParam,
    kCsiIntermediate,
    kCsiBracket,  // the Linux console's ESC [ [ and one letter
    kMouse,       // an X10 mouse report: ESC [ M and three values
    kSs3Entry,
    kSs3Param,
    kReplyEntry,   // ESC ] or ESC P: an OSC or DCS when a parameter follows
    kStringEntry,  // ESC _, ESC ^ or ESC X: an APC, PM or SOS string
    kString,
    kStringEsc,  // an ESC in a string: ST when \ follows
  };

  // Each state's step: false when the byte ended the token without being part of
  // it, so that it is read again from the start.
  bool step(std::uint8_t byte, TokenSink& sink);
  std::size_t skippable(const std::uint8_t* bytes, std::size_t n) const;
  bool ground(std::uint8_t byte, TokenSink& sink);
  bool escape(std::uint8_t byte, TokenSink& sink);
  bool startChar(std::uint8_t byte, TokenSink& sink);
  bool charByte(std::uint8_t byte, TokenSink& sink);
  bool multibyte(TokenSink& sink);
  bool foundInTable(std::uint8_t byte, TokenSink& sink);
  bool csi(std::uint8_t byte, TokenSink& sink);
  bool csiEntry(std::uint8_t byte, TokenSink& sink);
  bool ss3(std::uint8_t byte, TokenSink& sink);
  bool mouse(std::uint8_t byte, TokenSink& sink);
  bool endMouse(TokenSink& sink, bool consumed);
  bool string(std::uint8_t byte, TokenSink& sink);
  bool stringEntry(std::uint8_t byte, TokenSink& sink);

  void keep(std::uint8_t byte, State next);
  void emit(Token token, TokenSink& sink);
  void emitChar(char32_t ch, TokenSink& sink);
  bool emitAltIntroducer(TokenSink& sink);
  void emitIgnored(TokenSink& sink);
  void overflowAtBound(TokenSink& sink);
  void resolveUnprefixed(TokenSink& sink);
  void reset();
  // After ESC: the token is ESC and a character.
  bool afterEsc() const { return !bytes_.empty() && bytes_[0] == '\x1b'; }
  std::size_t charStart() const { return afterEsc() ? 1 : 0; }

  Charset charset_;
  std::array<char32_t, 128> high_;
  std::size_t maxSequence_;
  bool bracketIsCsi_ = false;

  State state_ = State::kGround;
  std::string bytes_;        // the token so far, from its ESC; none once overflowed
  bool prefixed_ = false;    // an ESC came before the token's own (ESC ESC ...)
  bool overflowed_ = false;  // too long: dropped, its rest skipped
  bool tableLive_ = false;   // the sequence so far starts some sequence of the key table
  bool osc_ = false;         // the string is an OSC, which BEL ends too
  char32_t ch_ = 0;          // a UTF-8 character so far
  std::size_t charLength_ = 0;
  int mouseValues_ = 0;
  bool mouseLead_ = false;  // a mouse value's first byte of two
};

}  // namespace console::before
