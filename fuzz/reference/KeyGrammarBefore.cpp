#include "reference/KeyGrammarBefore.h"

#include <cwchar>
#include <iterator>

#include "console/Utf8.h"
#include "console/keys/KeyEvent.h"
#include "console/keys/Sequences.h"

namespace console::before {

// The key layer's table and byte classes; this file's own grammar hides its names.
using namespace detail;
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

// The bytes after ESC that start a sequence or a string.
constexpr bool isIntroducer(char c) {
  return std::string_view("[O]P_^X").find(c) != std::string_view::npos;
}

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

}  // namespace

KeyGrammar::KeyGrammar(Charset charset, const std::array<char32_t, 128>& high,
                       std::size_t maxSequence)
    : charset_(charset), high_(high), maxSequence_(maxSequence) {}

void KeyGrammar::put(std::uint8_t byte, TokenSink& sink) {
  while (!step(byte, sink)) {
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
  const auto run = [bytes, n](auto stays) {
    std::size_t i = 0;
    while (i < n && stays(bytes[i])) ++i;
    return i;
  };
  switch (state_) {
    case State::kString:
      return run([this](std::uint8_t b) { return b != kEsc && !(osc_ && b == kBel); });
    case State::kCsiParam:
    case State::kSs3Param:
      return run(isParam);
    case State::kCsiIntermediate:
      return run(isIntermediate);
    default:
      return 0;
  }
}

bool KeyGrammar::step(std::uint8_t byte, TokenSink& sink) {
  using Step = bool (KeyGrammar::*)(std::uint8_t, TokenSink&);
  // Each state's step, in the order of State.
  static constexpr Step kSteps[] = {
      &KeyGrammar::ground,       // kGround
      &KeyGrammar::charByte,     // kChar
      &KeyGrammar::escape,       // kEscape
      &KeyGrammar::csi,          // kCsiEntry
      &KeyGrammar::csi,          // kCsiParam
      &KeyGrammar::csi,          // kCsiIntermediate
      &KeyGrammar::csi,          // kCsiBracket
      &KeyGrammar::mouse,        // kMouse
      &KeyGrammar::ss3,          // kSs3Entry
      &KeyGrammar::ss3,          // kSs3Param
      &KeyGrammar::stringEntry,  // kReplyEntry
      &KeyGrammar::stringEntry,  // kStringEntry
      &KeyGrammar::string,       // kString
      &KeyGrammar::string,       // kStringEsc
  };
  static_assert(std::size(kSteps) == static_cast<std::size_t>(State::kStringEsc) + 1);
  return (this->*kSteps[static_cast<std::size_t>(state_)])(byte, sink);
}

void KeyGrammar::keep(std::uint8_t byte, State next) {
  if (!overflowed_) bytes_.push_back(static_cast<char>(byte));
  state_ = next;
}

void KeyGrammar::reset() {
  state_ = State::kGround;
  bytes_.clear();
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

void KeyGrammar::emitChar(char32_t ch, TokenSink& sink) { emit(character(ch, afterEsc()), sink); }

// ESC [, ESC O, ESC ] ... before a byte that starts no sequence: Alt with the
// introducer's key, and the byte is read on its own.
bool KeyGrammar::emitAltIntroducer(TokenSink& sink) {
  emit(ascii(static_cast<unsigned char>(bytes_[1]), true), sink);
  reset();
  return false;
}

// Too long for a key or a reply: dropped now, the rest skipped to its end by
// the same states.
void KeyGrammar::overflowAtBound(TokenSink& sink) {
  if (overflowed_ || bytes_.size() < maxSequence_) return;
  emitIgnored(sink);
  overflowed_ = true;
  tableLive_ = false;
  bytes_.clear();
}

bool KeyGrammar::ground(std::uint8_t byte, TokenSink& sink) {
  if (byte == kEsc) {
    keep(byte, State::kEscape);
  } else if (byte < 0x80) {
    sink.take(ascii(byte));
  } else {
    return startChar(byte, sink);
  }
  return true;
}

bool KeyGrammar::startChar(std::uint8_t byte, TokenSink& sink) {
  if (charset_ == Charset::kSingleByte) {
    const char32_t ch = high_[byte - 0x80];
    emitChar(ch != 0 ? ch : byte < 0xA0 ? byte : kInvalidChar, sink);
    reset();
    return true;
  }
  keep(byte, State::kChar);
  if (charset_ == Charset::kMultibyte) return multibyte(sink);
  const utf8::Lead form = utf8::lead(byte);
  if (form.length == 0) {
    emitChar(kInvalidChar, sink);
    reset();
    return true;
  }
  ch_ = utf8::leadBits(byte, form.length);
  charLength_ = form.length;
  return true;
}

// A broken sequence is one "?", and reading goes on at the byte that broke it.
bool KeyGrammar::charByte(std::uint8_t byte, TokenSink& sink) {
  if (charset_ == Charset::kMultibyte) {
    keep(byte, State::kChar);
    return multibyte(sink);
  }
  const std::size_t lead = charStart();
  const std::size_t got = bytes_.size() - lead;
  const utf8::Lead form = utf8::lead(static_cast<unsigned char>(bytes_[lead]));
  const bool fits = got == 1 ? byte >= form.low && byte <= form.high : utf8::isContinuation(byte);
  if (!fits) {
    emitChar(kInvalidChar, sink);
    reset();
    return false;
  }
  ch_ = utf8::withContinuation(ch_, byte);
  keep(byte, State::kChar);
  if (got + 1 < charLength_) return true;
  emitChar(ch_, sink);
  reset();
  return true;
}

// The C library's conversion, over the character's bytes so far. Bytes that make
// none are one "?" for the first, and the others are read again.
bool KeyGrammar::multibyte(TokenSink& sink) {
  const std::size_t lead = charStart();
  std::mbstate_t state{};
  wchar_t wc = 0;
  const std::size_t n = std::mbrtowc(&wc, bytes_.data() + lead, bytes_.size() - lead, &state);
  if (n == static_cast<std::size_t>(-2)) return true;
  const bool broken = n == static_cast<std::size_t>(-1) || n == 0;
  const auto ch = static_cast<char32_t>(wc);
  emitChar(broken || ch > 0x10FFFF ? kInvalidChar : ch, sink);
  const std::string again = broken ? bytes_.substr(lead + 1) : std::string();
  reset();
  for (char c : again) put(static_cast<std::uint8_t>(c), sink);
  return true;
}

bool KeyGrammar::escape(std::uint8_t byte, TokenSink& sink) {
  switch (byte) {
    case '[':
      tableLive_ = true;
      keep(byte, State::kCsiEntry);
      return true;
    case 'O':
      tableLive_ = true;
      keep(byte, State::kSs3Entry);
      return true;
    case ']':
    case 'P':
      osc_ = byte == ']';
      keep(byte, State::kReplyEntry);
      return true;
    case '_':
    case '^':
    case 'X':
      osc_ = false;
      keep(byte, State::kStringEntry);
      return true;
    case kEsc:
      // ESC ESC ESC: the first is Esc, the other two start again.
      if (prefixed_) sink.take(ascii(kEsc));
      prefixed_ = true;
      return true;
    default:
      break;
  }
  if (byte >= 0x80) return startChar(byte, sink);
  emit(ascii(byte, true), sink);
  reset();
  return true;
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

bool KeyGrammar::csiEntry(std::uint8_t byte, TokenSink& sink) {
  if (byte == '[') {
    keep(byte, State::kCsiBracket);
  } else if (byte == 'M') {  // X10 mouse report, or st's Ctrl+Delete
    mouseValues_ = 0;
    mouseLead_ = false;
    keep(byte, State::kMouse);
  } else if (isFinal(byte)) {
    keep(byte, State::kCsiEntry);
    emit(csiToken(bytes_, {}, byte), sink);
    reset();
  } else if (!isParam(byte) && !isIntermediate(byte)) {
    if (!bracketIsCsi_) return emitAltIntroducer(sink);
    emitIgnored(sink);
    reset();
    return false;
  } else {
    keep(byte, isParam(byte) ? State::kCsiParam : State::kCsiIntermediate);
    overflowAtBound(sink);
  }
  return true;
}

// CSI parameters, intermediates, final. A byte that fits nowhere ends the
// sequence before it, broken; with intermediates it is no key of ours.
bool KeyGrammar::csi(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return true;
  const State at = state_;
  if (at == State::kCsiEntry) return csiEntry(byte, sink);
  if (at == State::kCsiBracket) {
    emitIgnored(sink);
    reset();
    return isFinal(byte);
  }
  const bool param = at == State::kCsiParam && isParam(byte);
  if (param || isIntermediate(byte)) {
    keep(byte, param ? State::kCsiParam : State::kCsiIntermediate);
    overflowAtBound(sink);
    return true;
  }
  const bool complete = isFinal(byte);
  if (complete && at == State::kCsiParam && !overflowed_) {
    keep(byte, at);
    const std::string_view all(bytes_);
    emit(csiToken(all, all.substr(2, all.size() - 3), byte), sink);
  } else if (!overflowed_) {
    emitIgnored(sink);
  }
  reset();
  return complete;
}

// SS3: parameters and a final; ESC O before anything else is Alt+O.
bool KeyGrammar::ss3(std::uint8_t byte, TokenSink& sink) {
  if (foundInTable(byte, sink)) return true;
  const State at = state_;
  if (isParam(byte)) {
    keep(byte, State::kSs3Param);
    overflowAtBound(sink);
    return true;
  }
  const bool complete = isFinal(byte);
  if (at == State::kSs3Entry && !complete) return emitAltIntroducer(sink);
  if (!overflowed_) emitIgnored(sink);
  reset();
  return complete;
}

// Three values of a byte each from 32 on; in the UTF-8 encoding (mode 1005) a
// value past 95 takes two. A report comes in one piece, so ESC [ M before a
// control byte is st's Ctrl+Delete.
bool KeyGrammar::mouse(std::uint8_t byte, TokenSink& sink) {
  if (bytes_.size() == 3 && byte < 0x20) {
    emit(csiToken(bytes_, {}, 'M'), sink);
    reset();
    return false;
  }
  if (mouseLead_) {
    mouseLead_ = false;
    ++mouseValues_;
    if (utf8::isContinuation(byte)) {
      keep(byte, State::kMouse);
      return mouseValues_ < 3 || endMouse(sink, true);
    }
    // The lead was the value alone: this byte is the next value, or no more of it.
    if (mouseValues_ == 3) return endMouse(sink, false);
  }
  keep(byte, State::kMouse);
  mouseLead_ = utf8::lead(byte).length == 2;
  if (!mouseLead_) ++mouseValues_;
  return mouseValues_ < 3 || endMouse(sink, true);
}

bool KeyGrammar::endMouse(TokenSink& sink, bool consumed) {
  emitIgnored(sink);
  reset();
  return consumed;
}

// ESC ] and ESC P start a reply only before a parameter, so that Alt+] and Alt+P
// don't swallow what is typed next; ESC _, ^ and X start a string before any
// byte but ESC.
bool KeyGrammar::stringEntry(std::uint8_t byte, TokenSink& sink) {
  const bool reply = state_ == State::kReplyEntry;
  const bool starts = !reply             ? byte != kEsc
                      : bytes_[1] == ']' ? byte >= '0' && byte <= '9'
                                         : isParam(byte) || byte == '!';
  if (!starts) return emitAltIntroducer(sink);
  keep(byte, State::kString);
  overflowAtBound(sink);
  return true;
}

// A string ends at ST (ESC \), an OSC also at BEL; ESC and anything else ends
// it before the ESC, which starts something new.
bool KeyGrammar::string(std::uint8_t byte, TokenSink& sink) {
  if (state_ == State::kStringEsc) {
    const bool st = byte == '\\';
    if (!overflowed_) emitIgnored(sink);
    reset();
    if (st) return true;
    keep(kEsc, State::kEscape);
    return false;
  }
  if (osc_ && byte == kBel) {
    if (!overflowed_) emitIgnored(sink);
    reset();
    return true;
  }
  keep(byte, byte == kEsc ? State::kStringEsc : State::kString);
  if (byte != kEsc) overflowAtBound(sink);
  return true;
}

bool KeyGrammar::waitsLong() const {
  if (overflowed_ || !afterEsc()) return true;
  if (prefixed_) return bytes_.size() > 1;
  if (bytes_.size() == 1) return false;
  if (bytes_.size() == 2) return bytes_[1] == '[' && bracketIsCsi_;
  return bytes_ != "\x1b[M";
}

// What incomplete bytes mean once their pause has passed: ESC alone is Esc, ESC
// ESC Alt+Esc, ESC and one more byte Alt with it, a character cut short "?",
// ESC [ M Ctrl+Delete; any longer sequence is dropped whole. After ESC ESC and
// more, the first ESC is Esc and the rest stands on its own.
void KeyGrammar::resolve(TokenSink& sink) {
  if (!pending()) return;
  if (overflowed_) return reset();
  if (prefixed_) {
    prefixed_ = false;
    if (bytes_.size() == 1) {
      sink.take(ascii(kEsc, true));
      return reset();
    }
    sink.take(ascii(kEsc));
  }
  resolveUnprefixed(sink);
  reset();
}

void KeyGrammar::resolveUnprefixed(TokenSink& sink) {
  const std::string_view b(bytes_);
  if (!afterEsc()) return sink.take(character(kInvalidChar, false));
  if (b.size() == 1) return sink.take(ascii(kEsc));
  const auto second = static_cast<unsigned char>(b[1]);
  if (b.size() == 2 && !(second == '[' && bracketIsCsi_)) {
    return sink.take(second < 0x80 ? ascii(second, true) : character(kInvalidChar, true));
  }
  if (!isIntroducer(b[1])) return sink.take(character(kInvalidChar, false));
  if (b == "\x1b[M") return sink.take(csiToken(b, {}, 'M'));
  sink.take(Token{});
}

}  // namespace console::before
