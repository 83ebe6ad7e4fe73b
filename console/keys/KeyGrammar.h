// The grammar of the bytes a terminal sends, as a machine that takes one byte
// at a time: characters (UTF-8 or the charset's), ESC and what follows it, the
// control sequences (CSI, SS3) and the strings (OSC, DCS, APC, PM, SOS). It cuts
// the bytes into tokens and says nothing of keys: the decoder reads the tokens
// by the tables. Pure: the decoder tells it when the pause of the incomplete
// bytes has passed. Internal to the key layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

enum class Charset : std::uint8_t {
  kUtf8,
  kSingleByte,  // DecoderConfig::high gives the characters of bytes 0x80..0xFF
  kMultibyte,   // the C library's multibyte conversion (mbrtowc) under LC_CTYPE
};

namespace detail {

struct Sequence;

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
  void bracketAlwaysStartsASequence();

 private:
  // Each state is one row of the table in KeyGrammar.cpp: its step, its pause,
  // what its bytes become when the pause passes. What the bytes so far are is
  // in the state's name, so no decision reads them back; they are kept for the
  // table's look-up and the tokens' views alone.
  enum class State : std::uint8_t {
    kGround,
    kChar,  // a character of more than one byte, begun
    kEscape,
    kEscEsc,       // ESC ESC: Alt+Esc, or an Esc before the next token
    kAltCharLead,  // ESC and a character's first byte
    kAltChar,      // ESC and more of a character
    kCsiEntry,     // ESC [: a sequence, or Alt+[ before a byte that starts none
    kCsiSure,      // ESC [ once the kitty protocol answered: a sequence whatever follows
    kCsiParam,
    kCsiIntermediate,
    kCsiBracket,  // the Linux console's ESC [ [ and one letter
    kMouseEntry,  // ESC [ M: an X10 mouse report, or st's Ctrl+Delete
    kMouse,       // the mouse report's values
    kSs3Entry,
    kSs3Param,
    kOscEntry,  // ESC ]: an OSC before a digit
    kDcsEntry,  // ESC P: a DCS before a parameter or !
    kApcEntry,  // ESC _, ESC ^, ESC X: an APC, PM or SOS before any byte but ESC
    kPmEntry,
    kSosEntry,
    kOscString,  // which BEL ends too
    kString,
    kStringEsc,  // an ESC in a string: ST when \ follows
  };

  // What a step did with its byte.
  enum class Step : std::uint8_t {
    kTaken,  // the byte is part of the token so far, or its end
    kAgain,  // the token ended before the byte, which is read again in the state now
  };
  enum class Pause : std::uint8_t { kShort, kLong };
  // What the bytes of a state become when its pause passes.
  enum class Expiry : std::uint8_t {
    kDropped,        // no key
    kEsc,            // Esc
    kAltEsc,         // Alt+Esc
    kInvalid,        // a character cut short: "?"
    kAltInvalid,     // Alt and a character cut short
    kAltIntroducer,  // Alt with the byte after ESC
    kCtrlDelete,     // st's Ctrl+Delete, CSI M
  };
  using StepFn = Step (KeyGrammar::*)(std::uint8_t, TokenSink&);
  struct Row {
    State state;  // its place in the table, checked
    StepFn step;
    Pause pause;
    Expiry expiry;
    char introducer = 0;  // the byte after ESC that enters it
    // String entries: the bytes that start the string, and its state.
    bool (*opens)(std::uint8_t) = nullptr;
    State string = State::kString;
    // Once too long: the bytes that change nothing, skipped in one run.
    bool (*skips)(std::uint8_t) = nullptr;
  };
  static const Row kRows[];
  const Row& row() const { return kRows[static_cast<std::size_t>(state_)]; }

  Step step(std::uint8_t byte, TokenSink& sink) { return (this->*row().step)(byte, sink); }
  std::size_t skippable(const std::uint8_t* bytes, std::size_t n) const;
  Step ground(std::uint8_t byte, TokenSink& sink);
  Step escape(std::uint8_t byte, TokenSink& sink);
  Step escEsc(std::uint8_t byte, TokenSink& sink);
  Step startChar(std::uint8_t byte, TokenSink& sink, bool alt);
  Step plainCharByte(std::uint8_t byte, TokenSink& sink) { return charByte(byte, sink, false); }
  Step altCharByte(std::uint8_t byte, TokenSink& sink) { return charByte(byte, sink, true); }
  Step charByte(std::uint8_t byte, TokenSink& sink, bool alt);
  Step multibyte(TokenSink& sink, bool alt);
  bool foundInTable(std::uint8_t byte, TokenSink& sink);
  bool opensCsi(std::uint8_t byte, TokenSink& sink);
  Step csiEntry(std::uint8_t byte, TokenSink& sink);
  Step csiSure(std::uint8_t byte, TokenSink& sink);
  Step csiParam(std::uint8_t byte, TokenSink& sink);
  Step csiIntermediate(std::uint8_t byte, TokenSink& sink);
  Step csiBracket(std::uint8_t byte, TokenSink& sink);
  Step mouseEntry(std::uint8_t byte, TokenSink& sink);
  Step mouse(std::uint8_t byte, TokenSink& sink);
  Step endMouse(TokenSink& sink, Step result);
  Step ss3Entry(std::uint8_t byte, TokenSink& sink);
  Step ss3Param(std::uint8_t byte, TokenSink& sink);
  Step stringEntry(std::uint8_t byte, TokenSink& sink);
  Step oscString(std::uint8_t byte, TokenSink& sink);
  Step string(std::uint8_t byte, TokenSink& sink);
  Step stringEsc(std::uint8_t byte, TokenSink& sink);
  Step endSequence(std::uint8_t byte, TokenSink& sink);

  void keep(std::uint8_t byte, State next);
  void emit(Token token, TokenSink& sink);
  Step emitAltIntroducer(TokenSink& sink);
  void emitIgnored(TokenSink& sink);
  void overflowAtBound(TokenSink& sink);
  void expire(TokenSink& sink);
  void reset();

  Charset charset_;
  std::array<char32_t, 128> high_;
  std::size_t maxSequence_;
  bool bracketIsCsi_ = false;

  State state_ = State::kGround;
  std::string bytes_;        // the sequence so far, from its ESC; none once overflowed
  std::size_t length_ = 0;   // ... and how long it is, counted as it comes
  bool prefixed_ = false;    // an ESC came before the token's own (ESC ESC ...)
  bool overflowed_ = false;  // too long: dropped, its rest skipped
  bool tableLive_ = false;   // the sequence so far starts some sequence of the key table
  // A character so far: in UTF-8 its bits, the bytes it has and will have, and
  // what its second byte may be; in a multibyte charset its bytes, for the C library.
  char32_t ch_ = 0;
  std::size_t charGot_ = 0;
  std::size_t charLength_ = 0;
  unsigned char secondLow_ = 0, secondHigh_ = 0;
  std::string charBytes_;
  int mouseValues_ = 0;
  bool mouseLead_ = false;  // a mouse value's first byte of two
};

}  // namespace detail
}  // namespace console
