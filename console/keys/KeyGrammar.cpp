#include "console/keys/KeyGrammar.h"

#include <cwchar>
#include <iterator>

#include "console/Utf8.h"
#include "console/keys/KeyEvent.h"
#include "console/keys/Sequences.h"

namespace console::detail {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

Token ascii(char32_t ch, bool alt = false) {
  Token t;
  t.kind = Token::Kind::kAscii;
  t.ch = ch;
  t.alt = alt;
  return t;
}

Token character(char32_t ch, bool alt) {
  Token t = ascii(ch, alt);
  t.kind = Token::Kind::kChar;
  return t;
}

Token csiToken(std::string_view bytes, std::string_view params, unsigned char final) {
  Token t;
  t.kind = Token::Kind::kCsi;
  t.bytes = bytes;
  t.params = params;
  t.final = final;
  return t;
}

// What starts each string after its introducer: ESC ] and ESC P only what a
// reply starts with, so that Alt+] and Alt+P don't swallow what is typed next.
constexpr bool opensOsc(std::uint8_t b) { return b >= '0' && b <= '9'; }
constexpr bool opensDcs(std::uint8_t b) { return isParam(b) || b == '!'; }
constexpr bool opensString(std::uint8_t b) { return b != kEsc; }

constexpr bool skipsParam(std::uint8_t b) { return isParam(b); }
constexpr bool skipsIntermediate(std::uint8_t b) { return isIntermediate(b); }
constexpr bool skipsOsc(std::uint8_t b) { return b != kEsc && b != kBel; }
constexpr bool skipsString(std::uint8_t b) { return b != kEsc; }

}  // namespace

// One row a state, in the order of State. A short pause tells a key of its own
// (Esc, Alt with a key) from a sequence's start; once more of a sequence has
// come, or a character is begun, the rest may come late, and after ESC ESC
// whatever follows is a sequence on its way.
constexpr KeyGrammar::Row KeyGrammar::kRows[] = {
    {.state = State::kGround,
     .step = &KeyGrammar::ground,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped},
    {.state = State::kChar,
     .step = &KeyGrammar::plainCharByte,
     .pause = Pause::kLong,
     .expiry = Expiry::kInvalid},
    {.state = State::kEscape,
     .step = &KeyGrammar::escape,
     .pause = Pause::kShort,
     .expiry = Expiry::kEsc},
    {.state = State::kEscEsc,
     .step = &KeyGrammar::escEsc,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltEsc},
    {.state = State::kAltCharLead,
     .step = &KeyGrammar::altCharByte,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltInvalid},
    // ESC and more of a character than its first byte: the ESC is not Alt with it.
    {.state = State::kAltChar,
     .step = &KeyGrammar::altCharByte,
     .pause = Pause::kLong,
     .expiry = Expiry::kInvalid},
    {.state = State::kCsiEntry,
     .step = &KeyGrammar::csiEntry,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltIntroducer,
     .introducer = '['},
    {.state = State::kCsiSure,
     .step = &KeyGrammar::csiSure,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped},
    {.state = State::kCsiParam,
     .step = &KeyGrammar::csiParam,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped,
     .skips = skipsParam},
    {.state = State::kCsiIntermediate,
     .step = &KeyGrammar::csiIntermediate,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped,
     .skips = skipsIntermediate},
    {.state = State::kCsiBracket,
     .step = &KeyGrammar::csiBracket,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped},
    // A mouse report comes in one piece: ESC [ M alone for a pause is st's Ctrl+Delete.
    {.state = State::kMouseEntry,
     .step = &KeyGrammar::mouseEntry,
     .pause = Pause::kShort,
     .expiry = Expiry::kCtrlDelete},
    {.state = State::kMouse,
     .step = &KeyGrammar::mouse,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped},
    {.state = State::kSs3Entry,
     .step = &KeyGrammar::ss3Entry,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltIntroducer,
     .introducer = 'O'},
    {.state = State::kSs3Param,
     .step = &KeyGrammar::ss3Param,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped,
     .skips = skipsParam},
    {.state = State::kOscEntry,
     .step = &KeyGrammar::stringEntry,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltIntroducer,
     .introducer = ']',
     .opens = opensOsc,
     .string = State::kOscString},
    {.state = State::kDcsEntry,
     .step = &KeyGrammar::stringEntry,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltIntroducer,
     .introducer = 'P',
     .opens = opensDcs},
    {.state = State::kApcEntry,
     .step = &KeyGrammar::stringEntry,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltIntroducer,
     .introducer = '_',
     .opens = opensString},
    {.state = State::kPmEntry,
     .step = &KeyGrammar::stringEntry,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltIntroducer,
     .introducer = '^',
     .opens = opensString},
    {.state = State::kSosEntry,
     .step = &KeyGrammar::stringEntry,
     .pause = Pause::kShort,
     .expiry = Expiry::kAltIntroducer,
     .introducer = 'X',
     .opens = opensString},
    {.state = State::kOscString,
     .step = &KeyGrammar::oscString,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped,
     .skips = skipsOsc},
    {.state = State::kString,
     .step = &KeyGrammar::string,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped,
     .skips = skipsString},
    {.state = State::kStringEsc,
     .step = &KeyGrammar::stringEsc,
     .pause = Pause::kLong,
     .expiry = Expiry::kDropped},
};

namespace {

template <typename Rows>
constexpr bool inStateOrder(const Rows& rows) {
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (static_cast<std::size_t>(rows[i].state) != i) return false;
  }
  return true;
}

}  // namespace

KeyGrammar::KeyGrammar(Charset charset, const std::array<char32_t, 128>& high,
                       std::size_t maxSequence)
    : charset_(charset), high_(high), maxSequence_(maxSequence) {
  static_assert(std::size(kRows) == static_cast<std::size_t>(State::kStringEsc) + 1);
  static_assert(inStateOrder(kRows));
}

void KeyGrammar::put(std::uint8_t byte, TokenSink& sink) {
  while (step(byte, sink) == Step::kAgain) {
  }
}

void KeyGrammar::put(const std::uint8_t* bytes, std::size_t n, TokenSink& sink) {
  for (std::size_t i = 0; i < n;) {
    i += skippable(bytes + i, n - i);
    if (i < n) put(bytes[i++], sink);
  }
}

// How many of the bytes change nothing: the rest of an over-long sequence up to
// the byte that may end it, skipped in one run.
std::size_t KeyGrammar::skippable(const std::uint8_t* bytes, std::size_t n) const {
  if (!overflowed_) return 0;
  const auto skips = row().skips;
  if (skips == nullptr) return 0;
  std::size_t i = 0;
  while (i < n && skips(bytes[i])) ++i;
  return i;
}

void KeyGrammar::bracketAlwaysStartsASequence() {
  bracketIsCsi_ = true;
  if (state_ == State::kCsiEntry) state_ = State::kCsiSure;
}

bool KeyGrammar::waitsLong() const {
  return overflowed_ || prefixed_ || row().pause == Pause::kLong;
}

void KeyGrammar::keep(std::uint8_t byte, State next) {
  if (!overflowed_) {
    bytes_.push_back(static_cast<char>(byte));
    ++length_;
  }
  state_ = next;
}

void KeyGrammar::reset() {
  state_ = State::kGround;
  bytes_.clear();
  length_ = 0;
  charBytes_.clear();
  prefixed_ = overflowed_ = false;
}

// A token ends: an ESC before its own is Alt with a sequence, and an Esc of its
// own before anything else.
void KeyGrammar::emit(Token token, TokenSink& sink) {
  if (prefixed_) {
    prefixed_ = false;
    const bool sequence = token.kind == Token::Kind::kSequence || token.kind == Token::Kind::kCsi;
    if (sequence) {
      token.alt = true;
    } else {
      sink.take(ascii(kEsc));
    }
  }
  sink.take(token);
}

void KeyGrammar::emitIgnored(TokenSink& sink) { emit(Token{}, sink); }

// ESC [, ESC O, ESC ] ... before a byte that starts no sequence: Alt with the
// introducer's key, and the byte is read on its own.
KeyGrammar::Step KeyGrammar::emitAltIntroducer(TokenSink& sink) {
  emit(ascii(static_cast<unsigned char>(row().introducer), true), sink);
  reset();
  return Step::kAgain;
}

// Too long for a key or a reply: dropped now, the rest skipped to its end by
// the same states.
void KeyGrammar::overflowAtBound(TokenSink& sink) {
  if (overflowed_ || length_ < maxSequence_) return;
  emitIgnored(sink);
  overflowed_ = true;
  tableLive_ = false;
  bytes_.clear();
}

KeyGrammar::Step KeyGrammar::ground(std::uint8_t byte, TokenSink& sink) {
  if (byte >= 0x80) return startChar(byte, sink, false);
  if (byte == kEsc) {
    keep(byte, State::kEscape);
  } else {
    sink.take(ascii(byte));
  }
  return Step::kTaken;
}

KeyGrammar::Step KeyGrammar::startChar(std::uint8_t byte, TokenSink& sink, bool alt) {
  if (charset_ == Charset::kSingleByte) {
    const char32_t ch = high_[byte - 0x80];
    emit(character(ch != 0 ? ch : byte < 0xA0 ? byte : kInvalidChar, alt), sink);
    reset();
    return Step::kTaken;
  }
  state_ = alt ? State::kAltCharLead : State::kChar;
  if (charset_ == Charset::kMultibyte) {
    charBytes_.push_back(static_cast<char>(byte));
    return multibyte(sink, alt);
  }
  const utf8::Lead form = utf8::lead(byte);
  if (form.length == 0) {
    emit(character(kInvalidChar, alt), sink);
    reset();
    return Step::kTaken;
  }
  ch_ = utf8::leadBits(byte, form.length);
  charGot_ = 1;
  charLength_ = form.length;
  secondLow_ = form.low;
  secondHigh_ = form.high;
  return Step::kTaken;
}

// A broken sequence is one "?", and reading goes on at the byte that broke it.
KeyGrammar::Step KeyGrammar::charByte(std::uint8_t byte, TokenSink& sink, bool alt) {
  if (charset_ == Charset::kMultibyte) {
    charBytes_.push_back(static_cast<char>(byte));
    state_ = alt ? State::kAltChar : State::kChar;
    return multibyte(sink, alt);
  }
  const bool fits =
      charGot_ == 1 ? byte >= secondLow_ && byte <= secondHigh_ : utf8::isContinuation(byte);
  if (!fits) {
    emit(character(kInvalidChar, alt), sink);
    reset();
    return Step::kAgain;
  }
  ch_ = utf8::withContinuation(ch_, byte);
  state_ = alt ? State::kAltChar : State::kChar;
  if (++charGot_ < charLength_) return Step::kTaken;
  emit(character(ch_, alt), sink);
  reset();
  return Step::kTaken;
}

// The C library's conversion, over the character's bytes so far. Bytes that make
// none are one "?" for the first, and the others are read again.
KeyGrammar::Step KeyGrammar::multibyte(TokenSink& sink, bool alt) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  const std::size_t n = std::mbrtowc(&wc, charBytes_.data(), charBytes_.size(), &state);
  if (n == static_cast<std::size_t>(-2)) return Step::kTaken;
  const bool broken = n == static_cast<std::size_t>(-1) || n == 0;
  const auto ch = static_cast<char32_t>(wc);
  emit(character(broken || ch > 0x10FFFF ? kInvalidChar : ch, alt), sink);
  const std::string again = broken ? charBytes_.substr(1) : std::string();
  reset();
  for (char c : again) put(static_cast<std::uint8_t>(c), sink);
  return Step::kTaken;
}

KeyGrammar::Step KeyGrammar::escape(std::uint8_t byte, TokenSink& sink) {
  if (byte == kEsc) {
    state_ = State::kEscEsc;
    return Step::kTaken;
  }
  for (const Row& r : kRows) {
    if (r.introducer == 0 || static_cast<std::uint8_t>(r.introducer) != byte) continue;
    tableLive_ = true;
    // Once the terminal speaks the kitty protocol, ESC [ is never Alt+[.
    keep(byte, r.state == State::kCsiEntry && bracketIsCsi_ ? State::kCsiSure : r.state);
    return Step::kTaken;
  }
  if (byte >= 0x80) return startChar(byte, sink, true);
  emit(ascii(byte, true), sink);
  reset();
  return Step::kTaken;
}

// ESC ESC and a third ESC: the first is Esc, the other two start again. Before
// anything else the first ESC goes before the token that follows.
KeyGrammar::Step KeyGrammar::escEsc(std::uint8_t byte, TokenSink& sink) {
  if (byte == kEsc) {
    sink.take(ascii(kEsc));
    return Step::kTaken;
  }
  prefixed_ = true;
  state_ = State::kEscape;
  return escape(byte, sink);
}

// The key table first: some of its sequences are not of the general form (rxvt's
// CSI 2 $, the Linux console's CSI [ A). Looked up while the bytes so far start
// one of them.
bool KeyGrammar::foundInTable(std::uint8_t byte, TokenSink& sink) {
  if (!tableLive_) return false;
  bytes_.push_back(static_cast<char>(byte));
  const Lookup found = lookUp(bytes_);
  if (found.match != Match::kFound) {
    bytes_.pop_back();
    tableLive_ = found.match == Match::kPartial;
    return false;
  }
  Token t;
  t.kind = Token::Kind::kSequence;
  t.sequence = found.sequence;
  t.bytes = bytes_;
  emit(t, sink);
  reset();
  return true;
}

// The byte after ESC [ that makes it a sequence: the table's, a Linux console
// form, a mouse report, a final byte, a parameter or an intermediate.
bool KeyGrammar::opensCsi(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return true;
  if (byte == '[') {
    keep(byte, State::kCsiBracket);
  } else if (byte == 'M') {
    mouseValues_ = 0;
    mouseLead_ = false;
    keep(byte, State::kMouseEntry);
  } else if (isFinal(byte)) {
    keep(byte, state_);
    emit(csiToken(bytes_, {}, byte), sink);
    reset();
  } else if (isParam(byte) || isIntermediate(byte)) {
    keep(byte, isParam(byte) ? State::kCsiParam : State::kCsiIntermediate);
    overflowAtBound(sink);
  } else {
    return false;
  }
  return true;
}

KeyGrammar::Step KeyGrammar::csiEntry(std::uint8_t byte, TokenSink& sink) {
  return opensCsi(byte, sink) ? Step::kTaken : emitAltIntroducer(sink);
}

KeyGrammar::Step KeyGrammar::csiSure(std::uint8_t byte, TokenSink& sink) {
  if (opensCsi(byte, sink)) return Step::kTaken;
  emitIgnored(sink);
  reset();
  return Step::kAgain;
}

// CSI parameters, intermediates, final. A byte that fits nowhere ends the
// sequence before it, broken; with intermediates it is no key of ours.
KeyGrammar::Step KeyGrammar::csiParam(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return Step::kTaken;
  if (isParam(byte) || isIntermediate(byte)) {
    keep(byte, isParam(byte) ? State::kCsiParam : State::kCsiIntermediate);
    overflowAtBound(sink);
    return Step::kTaken;
  }
  if (!isFinal(byte) || overflowed_) return endSequence(byte, sink);
  keep(byte, state_);
  const std::string_view all(bytes_);
  emit(csiToken(all, all.substr(2, all.size() - 3), byte), sink);
  reset();
  return Step::kTaken;
}

KeyGrammar::Step KeyGrammar::csiIntermediate(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return Step::kTaken;
  if (!isIntermediate(byte)) return endSequence(byte, sink);
  keep(byte, State::kCsiIntermediate);
  overflowAtBound(sink);
  return Step::kTaken;
}

// The Linux console's ESC [ [ takes one letter, and the table has those it sends.
KeyGrammar::Step KeyGrammar::csiBracket(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return Step::kTaken;
  return endSequence(byte, sink);
}

// A sequence that is no key ends: at its final byte, which it takes, or before
// a byte that fits nowhere in it. Dropped already if it overflowed.
KeyGrammar::Step KeyGrammar::endSequence(std::uint8_t byte, TokenSink& sink) {
  if (!overflowed_) emitIgnored(sink);
  reset();
  return isFinal(byte) ? Step::kTaken : Step::kAgain;
}

// ESC [ M before a control byte is st's Ctrl+Delete, as a mouse value is never
// one.
KeyGrammar::Step KeyGrammar::mouseEntry(std::uint8_t byte, TokenSink& sink) {
  if (byte >= 0x20) return mouse(byte, sink);
  emit(csiToken(bytes_, {}, 'M'), sink);
  reset();
  return Step::kAgain;
}

// Three values of a byte each from 32 on; in the UTF-8 encoding (mode 1005) a
// value past 95 takes two.
KeyGrammar::Step KeyGrammar::mouse(std::uint8_t byte, TokenSink& sink) {
  if (mouseLead_) {
    mouseLead_ = false;
    ++mouseValues_;
    if (utf8::isContinuation(byte)) {
      keep(byte, State::kMouse);
      return mouseValues_ < 3 ? Step::kTaken : endMouse(sink, Step::kTaken);
    }
    // The lead was the value alone: this byte is the next value, or no more of it.
    if (mouseValues_ == 3) return endMouse(sink, Step::kAgain);
  }
  keep(byte, State::kMouse);
  mouseLead_ = utf8::lead(byte).length == 2;
  if (!mouseLead_) ++mouseValues_;
  return mouseValues_ < 3 ? Step::kTaken : endMouse(sink, Step::kTaken);
}

KeyGrammar::Step KeyGrammar::endMouse(TokenSink& sink, Step result) {
  emitIgnored(sink);
  reset();
  return result;
}

// SS3: parameters and a final; ESC O before anything else is Alt+O.
KeyGrammar::Step KeyGrammar::ss3Entry(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return Step::kTaken;
  if (isParam(byte)) {
    keep(byte, State::kSs3Param);
    overflowAtBound(sink);
    return Step::kTaken;
  }
  if (!isFinal(byte)) return emitAltIntroducer(sink);
  return endSequence(byte, sink);
}

KeyGrammar::Step KeyGrammar::ss3Param(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return Step::kTaken;
  if (!isParam(byte)) return endSequence(byte, sink);
  keep(byte, State::kSs3Param);
  overflowAtBound(sink);
  return Step::kTaken;
}

// A string starts only before the bytes its row says; before any other it was
// Alt with the introducer.
KeyGrammar::Step KeyGrammar::stringEntry(std::uint8_t byte, TokenSink& sink) {
  if (!row().opens(byte)) return emitAltIntroducer(sink);
  keep(byte, row().string);
  overflowAtBound(sink);
  return Step::kTaken;
}

// A string ends at ST (ESC \), an OSC also at BEL; ESC and anything else ends
// it before the ESC, which starts something new.
KeyGrammar::Step KeyGrammar::oscString(std::uint8_t byte, TokenSink& sink) {
  if (byte != kBel) return string(byte, sink);
  if (!overflowed_) emitIgnored(sink);
  reset();
  return Step::kTaken;
}

KeyGrammar::Step KeyGrammar::string(std::uint8_t byte, TokenSink& sink) {
  if (byte == kEsc) {
    keep(byte, State::kStringEsc);
    return Step::kTaken;
  }
  keep(byte, state_);
  overflowAtBound(sink);
  return Step::kTaken;
}

KeyGrammar::Step KeyGrammar::stringEsc(std::uint8_t byte, TokenSink& sink) {
  if (!overflowed_) emitIgnored(sink);
  reset();
  if (byte == '\\') return Step::kTaken;
  keep(kEsc, State::kEscape);
  return Step::kAgain;
}

// The pause of the incomplete bytes is over: after ESC ESC and more, the first
// ESC is Esc and the rest stands on its own; the state says what that is.
void KeyGrammar::resolve(TokenSink& sink) {
  if (!pending()) return;
  if (!overflowed_) {
    if (prefixed_) sink.take(ascii(kEsc));
    prefixed_ = false;
    expire(sink);
  }
  reset();
}

void KeyGrammar::expire(TokenSink& sink) {
  switch (row().expiry) {
    case Expiry::kDropped:
      return sink.take(Token{});
    case Expiry::kEsc:
      return sink.take(ascii(kEsc));
    case Expiry::kAltEsc:
      return sink.take(ascii(kEsc, true));
    case Expiry::kInvalid:
      return sink.take(character(kInvalidChar, false));
    case Expiry::kAltInvalid:
      return sink.take(character(kInvalidChar, true));
    case Expiry::kAltIntroducer:
      return sink.take(ascii(static_cast<unsigned char>(row().introducer), true));
    case Expiry::kCtrlDelete:
      return sink.take(csiToken(bytes_, {}, 'M'));
  }
}

}  // namespace console::detail
