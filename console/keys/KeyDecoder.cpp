#include "console/keys/KeyDecoder.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "console/CodePage.h"
#include "console/Utf8.h"
#include "console/keys/KeyEvent.h"
#include "console/keys/KittyKeys.h"
#include "console/keys/PcKeyboard.h"
#include "console/keys/Sequences.h"

namespace console {
namespace {

using namespace pc;
using namespace detail;

struct ControlByte {
  std::uint8_t byte;
  KeyRow row;
  unsigned mods;
};
// Bytes that stand for keys rather than characters. The erase byte (VERASE) is
// checked first, so whichever of 8 and 127 it is not is Ctrl+Backspace.
constexpr ControlByte kControlBytes[] = {
    {0, kCtrlSpace, 0},       {8, kBackspace, kCtrl}, {9, kTab, 0},
    {10, kEnter, kCtrl},      {13, kEnter, 0},        {27, kEsc, 0},
    {127, kBackspace, kCtrl},
};

// st's Ctrl+Delete, which is also how an X10 mouse report starts.
constexpr std::string_view kCsiM = "\x1b[M";

// What the parsers are told besides the bytes.
struct Context {
  const DecoderConfig& cfg;
  bool kittyAnswered;
  // For the sequence at the start of the buffer: where its scan stopped before
  // (0 = scan afresh), and where its parameters ended (0 = not yet).
  std::size_t resumeAt = 0;
  std::size_t paramsEnd = 0;
};

// The same, for a parser that starts one byte further in.
Context oneIn(const Context& ctx) {
  Context inner = ctx;
  inner.resumeAt = ctx.resumeAt > 0 ? ctx.resumeAt - 1 : 0;
  inner.paramsEnd = ctx.paramsEnd > 0 ? ctx.paramsEnd - 1 : 0;
  return inner;
}

// A parser's answer: a complete token (a key, or dropped bytes when the event is
// kNothing), a partial one that more bytes may complete, or one too long to keep,
// whose rest is skipped.
struct Token {
  bool partial = false;
  std::size_t length = 0;
  KeyEvent event;
  bool sequence = false;     // a CSI/SS3 key, which an ESC before it marks as Alt
  Skip skip = Skip::kNone;   // too long: how the rest of it is skipped
  std::size_t resumeAt = 0;  // partial: where the scan stopped
  std::size_t paramsEnd = 0;
};

Token partialToken(std::size_t resumeAt = 0, std::size_t paramsEnd = 0) {
  Token t;
  t.partial = true;
  t.resumeAt = resumeAt;
  t.paramsEnd = paramsEnd;
  return t;
}

Token dropped(std::size_t length, Skip skip = Skip::kNone) {
  Token t;
  t.length = length;
  t.skip = skip;
  return t;
}

Token eventToken(std::size_t length, KeyEvent event, bool sequence = false) {
  Token t;
  t.length = length;
  t.event = event;
  t.sequence = sequence;
  return t;
}

Token parseUtf8(std::string_view b) {
  const utf8::Lead form = utf8::lead(at(b, 0));
  // A broken sequence is one "?", and decoding goes on at the byte that broke it.
  Token broken = eventToken(1, charEvent(kInvalidChar));
  if (form.length == 0) return broken;
  char32_t ch = utf8::leadBits(at(b, 0), form.length);
  for (std::size_t i = 1; i < form.length; ++i) {
    if (i == b.size()) return partialToken();
    const unsigned char c = at(b, i);
    const bool fits = i == 1 ? c >= form.low && c <= form.high : utf8::isContinuation(c);
    if (!fits) {
      broken.length = i;
      return broken;
    }
    ch = utf8::withContinuation(ch, c);
  }
  return eventToken(form.length, charEvent(ch));
}

Token parseMultibyte(std::string_view b) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  const std::size_t n = std::mbrtowc(&wc, b.data(), b.size(), &state);
  if (n == static_cast<std::size_t>(-2)) return partialToken();
  if (n == static_cast<std::size_t>(-1) || n == 0) return eventToken(1, charEvent(kInvalidChar));
  const auto ch = static_cast<char32_t>(wc);
  return eventToken(n, charEvent(ch <= 0x10FFFF ? ch : kInvalidChar));
}

// A byte below 0x80: a control byte that stands for a key, or a character.
KeyEvent asciiEvent(unsigned char byte, const DecoderConfig& cfg) {
  if (byte == cfg.verase) return namedEvent(kBackspace, 0);
  for (const auto& c : kControlBytes) {
    if (c.byte == byte) return namedEvent(c.row, c.mods);
  }
  return charEvent(byte);
}

// The C1 controls (U+0080..U+009F) are never typed text: a terminal that sets
// the eighth bit for Alt sends them for Alt with a control key (Alt+Esc is
// U+009B); the Linux console for an Alt+keypad code it composed (U+0081 is 129).
// Characters from U+00A0 on stay text, so "á" is "á", not Alt+a.
constexpr bool isC1(char32_t ch) { return ch >= 0x80 && ch <= 0x9F; }

KeyEvent c1Event(char32_t ch, const DecoderConfig& cfg) {
  const auto code = static_cast<std::uint8_t>(ch);
  if (cfg.linuxConsole) return namedEvent(sameKey(one(code)), 0);
  KeyEvent e = asciiEvent(static_cast<unsigned char>(code - 0x80), cfg);
  e.mods |= kAlt;
  return e;
}

Token parseChar(std::string_view b, const DecoderConfig& cfg) {
  const unsigned char byte = at(b, 0);
  if (byte < 0x80) return eventToken(1, asciiEvent(byte, cfg));
  Token t;
  if (cfg.charset == Charset::kUtf8) {
    t = parseUtf8(b);
  } else if (cfg.charset == Charset::kMultibyte) {
    t = parseMultibyte(b);
  } else {
    const char32_t ch = cfg.high[byte - 0x80];
    t = eventToken(1, charEvent(ch != 0 ? ch : byte < 0xA0 ? byte : kInvalidChar));
  }
  if (!t.partial && t.event.kind == Kind::kChar && isC1(t.event.ch))
    t.event = c1Event(t.event.ch, cfg);
  return t;
}

// ESC and then a character: Alt with that character's key.
Token altChar(std::string_view b, const Context& ctx) {
  Token t = parseChar(b.substr(1), ctx.cfg);
  if (t.partial) return t;
  t.length += 1;
  t.event.mods |= kAlt;
  return t;
}

bool isTerminal(Where where, const Context& ctx) {
  return where == Where::kLinuxConsole ? ctx.cfg.linuxConsole : !ctx.kittyAnswered;
}

Token sequenceToken(const Sequence& s, const Context& ctx) {
  KeyEvent e = sequenceEvent(s);
  const auto* other = std::find_if(
      std::begin(kOtherReadings), std::end(kOtherReadings),
      [&](const OtherReading& r) { return r.bytes == s.bytes && isTerminal(r.where, ctx); });
  if (other == std::end(kOtherReadings)) return eventToken(s.bytes.size(), e, true);
  if (!other->row) return dropped(s.bytes.size());
  e.row = *other->row;
  return eventToken(s.bytes.size(), e, true);
}

Token ctrlDelete() { return eventToken(kCsiM.size(), namedEvent(kDel, kCtrl), true); }

// An X10 mouse report: CSI M and three values, each a byte from 32 on; in the
// UTF-8 encoding (mode 1005) a value past 95 takes two bytes. A report comes in
// one piece, so CSI M with nothing after it in time, or a control byte, is st's
// Ctrl+Delete. (We never ask for mouse reports; one may come where another
// program left them on.)
Token parseX10Mouse(std::string_view b) {
  if (b.size() == 3) return partialToken();
  if (at(b, 3) < 0x20) return ctrlDelete();
  std::size_t i = 3;
  for (int value = 0; value < 3; ++value) {
    if (i == b.size()) return partialToken();
    if (utf8::lead(at(b, i)).length == 2) {
      if (i + 1 == b.size()) return partialToken();
      if (utf8::isContinuation(at(b, i + 1))) ++i;
    }
    ++i;
  }
  return dropped(i);
}

Token parseOtherCsi(std::string_view b, const Context& ctx) {
  if (b[2] == '[') {  // the Linux console's F-key form: one byte follows
    if (b.size() < 4) return partialToken();
    return dropped(isFinal(at(b, 3)) ? 4 : 3);
  }
  const bool resumed = ctx.resumeAt > 2;
  std::size_t i = resumed ? ctx.resumeAt : 2;
  std::size_t paramsEnd = resumed ? ctx.paramsEnd : 0;
  const std::size_t end = std::min(b.size(), ctx.cfg.maxSequence);
  if (paramsEnd == 0) {
    while (i < end && isParam(at(b, i))) ++i;
    if (i < end) paramsEnd = i;
  }
  if (paramsEnd != 0) {
    while (i < end && isIntermediate(at(b, i))) ++i;
  }
  if (i == ctx.cfg.maxSequence)
    return dropped(i, paramsEnd != 0 ? Skip::kIntermediates : Skip::kParams);
  if (i == b.size()) return partialToken(i, paramsEnd);
  const unsigned char final = at(b, i);
  if (!isFinal(final)) {
    // Not a sequence after all: the bytes up to the stray one go, the stray one is
    // decoded afresh (it may start the next sequence).
    return i == 2 && !ctx.kittyAnswered ? altChar(b, ctx) : dropped(i);
  }
  if (final == 'M' && i == 2) return parseX10Mouse(b);
  if (paramsEnd != i) return dropped(i + 1);
  return eventToken(i + 1, csiEvent(b.substr(2, paramsEnd - 2), final), true);
}

Token parseCsi(std::string_view b, const Context& ctx) {
  const Lookup found = lookUp(b);
  if (found.match == Match::kFound) return sequenceToken(*found.sequence, ctx);
  if (found.match == Match::kPartial) return partialToken();
  return parseOtherCsi(b, ctx);
}

Token parseSs3(std::string_view b, const Context& ctx) {
  const Lookup found = lookUp(b);
  if (found.match == Match::kFound) return sequenceToken(*found.sequence, ctx);
  if (found.match == Match::kPartial) return partialToken();
  // Unknown finals, with any parameters before them, are sequences we don't know;
  // anything else after ESC O means it was Alt+O.
  std::size_t i = std::max<std::size_t>(2, ctx.resumeAt);
  const std::size_t end = std::min(b.size(), ctx.cfg.maxSequence);
  while (i < end && isParam(at(b, i))) ++i;
  if (i == ctx.cfg.maxSequence) return dropped(i, Skip::kSs3);
  if (i == b.size()) return partialToken(i);
  if (isFinal(at(b, i))) return dropped(i + 1);
  return i == 2 ? altChar(b, ctx) : dropped(i);
}

// A string from its first byte on (from): it ends at ST (ESC \), an OSC also at
// BEL; an ESC before anything else starts something new.
Token parseString(std::string_view b, const Context& ctx, std::size_t from) {
  const bool osc = b[1] == ']';
  const std::size_t end = std::min(b.size(), ctx.cfg.maxSequence);
  std::size_t i = std::max(from, ctx.resumeAt);
  for (; i < end; ++i) {
    if (osc && b[i] == '\a') return dropped(i + 1);
    if (b[i] == '\x1b') {
      if (i + 1 == b.size()) return partialToken(i);
      return dropped(b[i + 1] == '\\' ? i + 2 : i);
    }
  }
  if (i == ctx.cfg.maxSequence) return dropped(i, osc ? Skip::kOsc : Skip::kString);
  return partialToken(i);
}

// OSC (ESC ] ... BEL or ST) and DCS (ESC P ... ST) strings are terminal replies.
// Those start with a parameter, so ESC ] or ESC P before anything else is Alt+]
// or Alt+P and doesn't swallow what is typed next.
Token parseReply(std::string_view b, const Context& ctx) {
  if (b.size() == 2) return partialToken();
  const unsigned char first = at(b, 2);
  const bool reply = b[1] == ']' ? first >= '0' && first <= '9' : isParam(first) || first == '!';
  return reply ? parseString(b, ctx, 3) : altChar(b, ctx);
}

// APC (ESC _, kitty's graphics replies), PM (ESC ^) and SOS (ESC X) strings: any
// byte but ESC starts one.
Token parseOtherString(std::string_view b, const Context& ctx) {
  if (b.size() == 2) return partialToken();
  return b[2] == '\x1b' ? altChar(b, ctx) : parseString(b, ctx, 2);
}

Token parseEscape(std::string_view b, const Context& ctx);

// ESC ESC: Alt+Esc when nothing follows in time. ESC before a whole key sequence
// is Alt with that key (rxvt-unicode's Alt+Up is ESC ESC [ A); otherwise the
// first ESC is Esc.
Token parseEscEsc(std::string_view b, const Context& ctx) {
  if (b.size() == 2) return partialToken();
  if (b[2] != '\x1b') {
    Token rest = parseEscape(b.substr(1), oneIn(ctx));
    if (rest.partial) {
      return partialToken(rest.resumeAt + 1, rest.paramsEnd > 0 ? rest.paramsEnd + 1 : 0);
    }
    const bool key = rest.event.kind == Kind::kNamed || rest.event.kind == Kind::kChar;
    if (rest.sequence && key) {
      rest.length += 1;
      rest.event.mods |= kAlt;
      return rest;
    }
  }
  return eventToken(1, namedEvent(kEsc, 0));
}

Token parseEscape(std::string_view b, const Context& ctx) {
  if (b.size() == 1) return partialToken();
  switch (b[1]) {
    case '[':
      return parseCsi(b, ctx);
    case 'O':
      return parseSs3(b, ctx);
    case ']':
    case 'P':
      return parseReply(b, ctx);
    case '_':
    case '^':
    case 'X':
      return parseOtherString(b, ctx);
    case '\x1b':
      return parseEscEsc(b, ctx);
    default:
      return altChar(b, ctx);
  }
}

Token parseToken(std::string_view b, const Context& ctx) {
  return b[0] == '\x1b' ? parseEscape(b, ctx) : parseChar(b, ctx.cfg);
}

constexpr bool isIntroducer(char c) {
  return std::string_view("[O]P_^X").find(c) != std::string_view::npos;
}

// ESC [ under the kitty protocol is always a sequence.
bool altIntroducer(std::string_view b, const Context& ctx) {
  return !(b[1] == '[' && ctx.kittyAnswered);
}

// The one rule for what incomplete bytes mean once their pause has passed: ESC
// alone is Esc, ESC ESC Alt+Esc, ESC and one more byte Alt with it, a character
// cut short "?", CSI M Ctrl+Delete; any longer sequence is dropped whole. After
// ESC ESC and more, the first ESC is Esc and the rest stands on its own.
Token expiredToken(std::string_view b, const Context& ctx) {
  Token cutShort = eventToken(b.size(), charEvent(kInvalidChar));
  if (b[0] != '\x1b') return cutShort;
  if (b.size() == 1) return eventToken(1, namedEvent(kEsc, 0));
  if (b[1] == '\x1b')
    return b.size() == 2 ? eventToken(2, namedEvent(kEsc, kAlt))
                         : eventToken(1, namedEvent(kEsc, 0));
  if (b.size() == 2 && altIntroducer(b, ctx)) {
    Token t = parseChar(b.substr(1), ctx.cfg);
    if (t.partial) t = eventToken(1, charEvent(kInvalidChar));
    t.length = 2;
    t.event.mods |= kAlt;
    return t;
  }
  if (!isIntroducer(b[1])) return cutShort;
  if (b == kCsiM) return ctrlDelete();
  return dropped(b.size());
}

// How long incomplete bytes wait: ESC alone, or with one more byte, and CSI M
// (a mouse report comes whole) only as long as a key would take to follow;
// anything longer is a sequence on its way.
Millis pauseFor(std::string_view b, const Context& ctx) {
  const bool shortWait =
      b[0] == '\x1b' && (b.size() == 1 || (b.size() == 2 && altIntroducer(b, ctx)) || b == kCsiM);
  return shortWait ? kEscapeTimeout : kSequenceTimeout;
}

// Alt with a character: the Alt code of its key, by the key's place on a US
// keyboard where the terminal tells it (the kitty protocol's base-layout key),
// else by the character. 0 = no Alt code: the character is typed.
std::uint8_t altCode(const KeyEvent& e) {
  for (char32_t ch : {e.base, e.ch}) {
    if (const std::uint8_t code = altCodeOf(ch)) return code;
  }
  return 0;
}

// ASCII is the same in code page 852.
std::uint8_t toCp852(char32_t ch) {
  return ch < 0x80 ? static_cast<std::uint8_t>(ch) : unicodeToCp852(ch);
}

void typeChar(const KeyEvent& e, unsigned mods, std::vector<Key>& out) {
  if (mods & kAlt) {
    if (const std::uint8_t code = altCode(e)) {
      out.push_back(two(code));
      return;
    }
  }
  const bool ctrl = mods & kCtrl;
  if (ctrl) {
    if (const std::optional<Key> key = ctrlKeyOf(e.ch)) {
      out.push_back(*key);
      return;
    }
  }
  if (!ctrl && firstCodePoint(e.text) != 0) {
    forEachCodePoint(e.text, [&out](char32_t typed) { out.push_back(one(toCp852(typed))); });
    return;
  }
  char32_t typed = e.ch;
  if (mods & kShift) {
    if (e.shifted != 0) {
      typed = e.shifted;
    } else if (typed >= 'a' && typed <= 'z') {
      typed = typed - 'a' + 'A';
    }
  }
  out.push_back(one(toCp852(typed)));
}

// Skips the rest of an over-long sequence as the parser would have read it; an
// ESC at the end waits for the byte that says whether it ends a string.
std::size_t skipRest(std::string_view b, Skip& skip) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = at(b, i);
    if (skip == Skip::kOsc || skip == Skip::kString) {
      if (skip == Skip::kOsc && c == '\a') {
        skip = Skip::kNone;
        return i + 1;
      }
      if (c != '\x1b') continue;
      if (i + 1 == b.size()) return i;
      skip = Skip::kNone;
      return b[i + 1] == '\\' ? i + 2 : i;
    }
    if (isParam(c) && (skip == Skip::kParams || skip == Skip::kSs3)) continue;
    if (isIntermediate(c) && skip != Skip::kSs3) {
      skip = Skip::kIntermediates;
      continue;
    }
    skip = Skip::kNone;
    return isFinal(c) ? i + 1 : i;
  }
  return b.size();
}

}  // namespace

KeyDecoder::KeyDecoder(DecoderConfig cfg) : cfg_(cfg) {}

bool KeyDecoder::expiredAt(Millis now) const {
  return (!buf_.empty() || skip_ != Skip::kNone) && now - lastByteAt_ >= pause_;
}

void KeyDecoder::feed(const std::uint8_t* data, std::size_t n, Millis now) {
  if (n == 0) return;
  // Whatever waited through a whole pause before these bytes was complete as it was.
  if (expiredAt(now)) decode(true);
  buf_.append(reinterpret_cast<const char*>(data), n);
  lastByteAt_ = now;
  decode(false);
}

std::optional<Key> KeyDecoder::next(Millis now) {
  if (!keysReady() && expiredAt(now)) decode(true);
  if (!keysReady()) return std::nullopt;
  const Key key = ready_[readyFrom_++];
  if (readyFrom_ == ready_.size()) {
    ready_.clear();
    readyFrom_ = 0;
  }
  return key;
}

std::optional<Millis> KeyDecoder::deadline() const {
  if (keysReady()) return lastByteAt_;
  if (!buf_.empty() || skip_ != Skip::kNone) return lastByteAt_ + pause_;
  return std::nullopt;
}

void KeyDecoder::decode(bool expired) {
  if (expired && skip_ != Skip::kNone) {  // an over-long sequence cut off by the pause
    skip_ = Skip::kNone;
    buf_.clear();
  }
  const std::string_view bytes(buf_);
  std::size_t pos = 0;
  Token partial;
  while (pos < bytes.size()) {
    if (skip_ != Skip::kNone) {
      pos += skipRest(bytes.substr(pos), skip_);
      if (skip_ != Skip::kNone) break;
      continue;
    }
    const Context ctx{cfg_, kittyAnswered_, pos == 0 ? resumeAt_ : 0, pos == 0 ? paramsEnd_ : 0};
    Token t = parseToken(bytes.substr(pos), ctx);
    if (t.partial && !expired) {
      partial = t;
      pause_ = pauseFor(bytes.substr(pos), ctx);
      break;
    }
    if (t.partial) t = expiredToken(bytes.substr(pos), ctx);
    const std::string_view token = bytes.substr(pos, t.length);
    pos += t.length;
    skip_ = t.skip;
    handle(t.event);
    trackHeld(t.event, token);
  }
  resumeAt_ = partial.resumeAt;
  paramsEnd_ = partial.paramsEnd;
  if (skip_ != Skip::kNone) pause_ = kSequenceTimeout;
  buf_.erase(0, pos);
}

void KeyDecoder::handle(const detail::KeyEvent& e) {
  if (e.kind == Kind::kNothing) return;
  if (e.kind == Kind::kReply) return noteReply(e);
  if (e.kind == Kind::kModifier) return trackModifier(e);
  // A key without the Alt bit means no Alt key is down, whatever releases were missed.
  if (!(e.mods & kAlt)) {
    leftAltHeld_ = rightAltHeld_ = false;
    altKeypad_.reset();
  }
  if (e.release) return;
  if (e.keypadDigit >= 0 && altKeypad_.digit(e.keypadDigit)) return;
  // With both Alt keys down the one pressed last counts.
  const bool altGr = rightAltHeld_ && (!leftAltHeld_ || rightAltLast_);
  unsigned mods = e.mods;
  // The right Alt is AltGr: it types characters, not Alt codes.
  if (altGr) mods &= ~kAlt;
  if (e.kind == Kind::kNamed) {
    ready_.push_back(e.row.with(mods));
  } else {
    typeChar(e, mods, ready_);
  }
}

void KeyDecoder::noteReply(const detail::KeyEvent& e) {
  switch (e.reply) {
    case Reply::kKittyFlags:
      kittyAnswered_ = true;
      answers_.releasesReported = e.replyValue >= 0 && (e.replyValue & kReportEventTypes) != 0;
      break;
    case Reply::kAttributes:
      answers_.attributes = true;
      break;
    case Reply::kModifyOtherKeys:
      answers_.modifyOtherKeys = static_cast<int>(e.replyValue);
      break;
  }
}

// More keys held at once than a keyboard reports: past this, the oldest is forgotten.
constexpr std::size_t kMostHeld = 16;

// A press (or repeat) holds its key, modifiers included, until its release.
void KeyDecoder::trackHeld(const detail::KeyEvent& e, std::string_view bytes) {
  const bool key = e.kind == Kind::kNamed || e.kind == Kind::kChar || e.kind == Kind::kModifier;
  const std::int64_t reported = key && answers_.releasesReported ? reportedKey(bytes) : 0;
  if (reported == 0) return;
  const auto at = std::find(held_.begin(), held_.end(), reported);
  if (e.release) {
    if (at != held_.end()) held_.erase(at);
    return;
  }
  if (at != held_.end()) return;
  if (held_.size() == kMostHeld) held_.erase(held_.begin());
  held_.push_back(reported);
}

void KeyDecoder::trackModifier(const detail::KeyEvent& e) {
  const bool down = !e.release;
  // Either Alt builds a keypad code; AltGr (ISO level 3 shift) does not.
  if (e.kittyCode == kLeftAlt || e.kittyCode == kRightAlt) {
    const auto side = e.kittyCode == kLeftAlt ? AltKeypad::kLeft : AltKeypad::kRight;
    if (const std::optional<Key> key = altKeypad_.change(side, down)) ready_.push_back(*key);
  }
  if (e.kittyCode == kLeftAlt) {
    leftAltHeld_ = down;
    if (down) rightAltLast_ = false;
  } else if (e.kittyCode == kRightAlt || e.kittyCode == kIsoLevel3Shift) {
    rightAltHeld_ = down;
    if (down) rightAltLast_ = true;
  }
}

std::optional<Millis> owedInputUntil(const KeyDecoder& decoder, std::optional<Millis> askedAt,
                                     Millis exitAt, Millis now) {
  std::optional<Millis> until;
  const auto owe = [&](Millis end) {
    if (now < end && (!until || *until < end)) until = end;
  };
  if (askedAt && !decoder.answers().attributes) owe(*askedAt + kAnswerBound);
  if (decoder.releaseAwaited()) owe(exitAt + kReleaseBound);
  return until;
}

}  // namespace console