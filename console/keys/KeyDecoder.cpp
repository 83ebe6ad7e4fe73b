#include "console/keys/KeyDecoder.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "console/CodePage.h"
#include "console/keys/KeyEvent.h"
#include "console/keys/KeyRecords.h"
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

bool isTerminal(Where where, const DecoderConfig& cfg, bool kittyAnswered) {
  return where == Where::kLinuxConsole ? cfg.linuxConsole : !kittyAnswered;
}

KeyEvent sequenceKey(const Sequence& s, const DecoderConfig& cfg, bool kittyAnswered) {
  KeyEvent e = sequenceEvent(s);
  const auto* other = std::find_if(
      std::begin(kOtherReadings), std::end(kOtherReadings), [&](const OtherReading& r) {
        return r.bytes == s.bytes() && isTerminal(r.where, cfg, kittyAnswered);
      });
  if (other == std::end(kOtherReadings)) return e;
  if (!other->row) return {};
  e.row = *other->row;
  return e;
}

// A control sequence outside the key table, by its final byte: a form with a
// final byte of its own goes here (the key records' `_` among them); the rest
// are KittyKeys' (the kitty protocol, modifyOtherKeys, the legacy forms with
// an event type, the answers).
KeyEvent csiKey(std::string_view params, unsigned char final) {
  switch (final) {
    case 'M':  // with nothing after it in time, or a control byte: st's Ctrl+Delete
      if (params.empty()) return namedEvent(kDel, kCtrl);
      break;
    case kRecordFinal:  // a Windows console key record (win32-input-mode)
      return recordEvent(params);
    default:
      break;
  }
  return csiEvent(params, final);
}

constexpr bool isKey(const KeyEvent& e) { return e.kind == Kind::kNamed || e.kind == Kind::kChar; }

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

}  // namespace

KeyDecoder::KeyDecoder(DecoderConfig cfg)
    : cfg_(cfg), grammar_(cfg.charset, cfg.high, cfg.maxSequence) {}

bool KeyDecoder::expiredAt(Millis now) const {
  return grammar_.pending() && now - lastByteAt_ >= pause();
}

void KeyDecoder::feed(const std::uint8_t* data, std::size_t n, Millis now) {
  if (n == 0) return;
  // Whatever waited through a whole pause before these bytes was complete as it was.
  if (expiredAt(now)) grammar_.resolve(*this);
  grammar_.put(data, n, *this);
  lastByteAt_ = now;
}

std::optional<Key> KeyDecoder::next(Millis now) {
  if (!keysReady() && expiredAt(now)) grammar_.resolve(*this);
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
  if (grammar_.pending()) return lastByteAt_ + pause();
  return std::nullopt;
}

KeyEvent KeyDecoder::eventOf(const Token& t) const {
  switch (t.kind) {
    case Token::Kind::kAscii:
      return asciiEvent(static_cast<unsigned char>(t.ch), cfg_);
    case Token::Kind::kChar:
      return isC1(t.ch) ? c1Event(t.ch, cfg_) : charEvent(t.ch);
    case Token::Kind::kSequence:
      return sequenceKey(*t.sequence, cfg_, kittyAnswered_);
    case Token::Kind::kCsi:
      return csiKey(t.params, t.final);
    case Token::Kind::kIgnored:
      break;
  }
  return {};
}

void KeyDecoder::take(const Token& t) {
  KeyEvent e = eventOf(t);
  const bool sequence = t.kind == Token::Kind::kSequence || t.kind == Token::Kind::kCsi;
  if (!t.alt) return handle(e);
  // ESC and a character is Alt with it, and so is ESC before a whole key
  // sequence (rxvt-unicode's Alt+Up is ESC ESC [ A); before a sequence that is
  // no key, the ESC is an Esc of its own.
  if (!sequence || isKey(e)) {
    e.mods |= kAlt;
    return handle(e);
  }
  handle(namedEvent(kEsc, 0));
  handle(e);
}

void KeyDecoder::handle(const detail::KeyEvent& e) {
  if (e.kind == Kind::kNothing) return;
  if (e.kind == Kind::kReply) return noteReply(e);
  if (e.kind == Kind::kModifier) return trackModifier(e);
  if (e.kind == Kind::kRecord) {
    recordsRead_ = true;
    for (const Key& key : win::translate(e.record, records_)) ready_.push_back(key);
    return;
  }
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

// The kitty protocol's answer (CSI ? flags u) changes how keys are read from then on; every
// answer goes to the caller.
void KeyDecoder::noteReply(const detail::KeyEvent& e) {
  if (e.reply.marker == '?' && e.reply.final == 'u') {
    kittyAnswered_ = true;
    grammar_.bracketAlwaysStartsASequence();
  }
  replies_.push_back(e.reply);
}

std::optional<Reply> KeyDecoder::nextReply() {
  if (repliesFrom_ == replies_.size()) return std::nullopt;
  const Reply reply = replies_[repliesFrom_++];
  if (repliesFrom_ == replies_.size()) {
    replies_.clear();
    repliesFrom_ = 0;
  }
  return reply;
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

}  // namespace console