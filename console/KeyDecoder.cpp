#include "console/KeyDecoder.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "console/CodePage.h"
#include "console/PcKeys.h"

namespace console {
namespace detail {

using namespace pc;

// What one character or sequence stands for, before the state of the Alt keys is
// applied.
struct KeyEvent {
  enum class Kind : std::uint8_t { kNothing, kNamed, kChar, kModifier };
  Kind kind = Kind::kNothing;
  KeyRow row{};          // kNamed
  char32_t ch = 0;       // kChar: the key's own (unshifted) character
  char32_t shifted = 0;  // kChar: its shifted character, when reported
  std::u32string text;   // kChar: the characters typed, when reported
  unsigned mods = 0;
  bool release = false;
  std::int64_t kittyCode = 0;  // kModifier: which modifier key
  int keypadDigit = -1;        // the digit this keypad key adds to an Alt+keypad code
};

}  // namespace detail

namespace {

using namespace pc;
using detail::KeyEvent;
using Kind = KeyEvent::Kind;

struct ControlByte {
  std::uint8_t byte;
  KeyRow row;
  unsigned mods;
};
// Bytes that stand for keys rather than characters. The erase byte (VERASE) is
// checked first, so whichever of 8 and 127 it is not is Ctrl+Backspace.
constexpr ControlByte kControlBytes[] = {
    {0, kCtrl2, 0},      {8, kBackspace, kCtrl}, {9, kTab, 0},
    {10, kEnter, kCtrl}, {13, kEnter, 0},        {127, kBackspace, kCtrl},
};

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";

struct FinalKey {
  std::string_view tail;
  KeyRow row;
  unsigned mods = 0;
};

// CSI <final>, and CSI 1;<m><final> with modifiers. E is keypad 5 with NumLock
// off; the Linux console sends G for it.
constexpr FinalKey kCsiFinals[] = {
    {"A", kUp},          {"B", kDown},        {"C", kRight},       {"D", kLeft},   {"H", kHome},
    {"F", kEnd},         {"P", fkey(1)},      {"Q", fkey(2)},      {"R", fkey(3)}, {"S", fkey(4)},
    {"Z", kTab, kShift}, {"E", kKeypadBegin}, {"G", kKeypadBegin},
};

// CSI forms that take no modifier parameter.
constexpr FinalKey kCsiFixed[] = {
    // rxvt-unicode's Shift+arrows.
    {"a", kUp, kShift},
    {"b", kDown, kShift},
    {"c", kRight, kShift},
    {"d", kLeft, kShift},
    // The Linux console's F1..F5.
    {"[A", fkey(1)},
    {"[B", fkey(2)},
    {"[C", fkey(3)},
    {"[D", fkey(4)},
    {"[E", fkey(5)},
};

// SS3 <final>: application cursor and keypad modes.
constexpr FinalKey kSs3Finals[] = {
    {"A", kUp},
    {"B", kDown},
    {"C", kRight},
    {"D", kLeft},
    {"H", kHome},
    {"F", kEnd},
    {"E", kKeypadBegin},
    // The Linux console's application keypad sends Q R S for / * -, but F2..F4 is
    // what every other terminal means by them.
    {"P", fkey(1)},
    {"Q", fkey(2)},
    {"R", fkey(3)},
    {"S", fkey(4)},
    // rxvt-unicode's Ctrl+arrows.
    {"a", kUp, kCtrl},
    {"b", kDown, kCtrl},
    {"c", kRight, kCtrl},
    {"d", kLeft, kCtrl},
    {"M", kKeypadEnter},
    {"o", kKeypadDivide},
    {"j", charKey('*')},
    {"m", charKey('-')},
    {"k", charKey('+')},
    {"l", charKey('+')},
    {"X", charKey('=')},
    {"n", charKey('.')},
    {"p", charKey('0')},
    {"q", charKey('1')},
    {"r", charKey('2')},
    {"s", charKey('3')},
    {"t", charKey('4')},
    {"u", charKey('5')},
    {"v", charKey('6')},
    {"w", charKey('7')},
    {"x", charKey('8')},
    {"y", charKey('9')},
};

struct TildeKey {
  int number;
  KeyRow row;
  unsigned mods = 0;
};

// CSI <n>~; with modifiers CSI <n>;<m>~, or rxvt-unicode's $ (Shift), ^ (Ctrl) and
// @ (Ctrl+Shift) in place of the ~.
constexpr TildeKey kTildeKeys[] = {
    {1, kHome},
    {2, kIns},
    {3, kDel},
    {4, kEnd},
    {5, kPgUp},
    {6, kPgDn},
    {7, kHome},  // rxvt-unicode
    {8, kEnd},
    {11, fkey(1)},  // rxvt-unicode; 13~ is also the kitty protocol's F3
    {12, fkey(2)},
    {13, fkey(3)},
    {14, fkey(4)},
    {15, fkey(5)},
    {17, fkey(6)},
    {18, fkey(7)},
    {19, fkey(8)},
    {20, fkey(9)},
    {21, fkey(10)},
    {23, fkey(11)},
    {24, fkey(12)},
    // The Linux console and rxvt-unicode send Shift+F1..F10 as F11..F20. Their
    // Shift+F1 and Shift+F2 are the bytes of xterm's F11 and F12 (23~ and 24~) and
    // can't be told apart, so those stay F11 and F12; the rest are Shift+F3..F10.
    {25, fkey(3), kShift},
    {26, fkey(4), kShift},
    {28, fkey(5), kShift},
    {29, fkey(6), kShift},
    {31, fkey(7), kShift},
    {32, fkey(8), kShift},
    {33, fkey(9), kShift},
    {34, fkey(10), kShift},
};

struct Sequence {
  std::string bytes;
  KeyRow row;
  unsigned mods;
};

std::vector<Sequence> buildSequences() {
  std::vector<Sequence> table;
  // A '_' in a pattern stands for each modifier parameter 2..8.
  const auto add = [&table](std::string pattern, const KeyRow& row, unsigned mods) {
    const auto hole = pattern.find('_');
    if (hole == std::string::npos) {
      table.push_back({std::move(pattern), row, mods});
      return;
    }
    for (unsigned m = 2; m <= 8; ++m) {
      pattern[hole] = static_cast<char>('0' + m);
      table.push_back({pattern, row, mods | (m - 1)});
    }
  };
  const std::string csi(kCsi);
  const std::string ss3(kSs3);
  for (const auto& k : kCsiFinals) {
    add(csi + std::string(k.tail), k.row, k.mods);
    add(csi + "1;_" + std::string(k.tail), k.row, k.mods);
  }
  for (const auto& k : kCsiFixed) add(csi + std::string(k.tail), k.row, k.mods);
  for (const auto& k : kSs3Finals) add(ss3 + std::string(k.tail), k.row, k.mods);
  for (const auto& k : kTildeKeys) {
    const std::string start = csi + std::to_string(k.number);
    add(start + "~", k.row, k.mods);
    add(start + ";_~", k.row, k.mods);
    add(start + "$", k.row, k.mods | kShift);
    add(start + "^", k.row, k.mods | kCtrl);
    add(start + "@", k.row, k.mods | kCtrl | kShift);
  }
  std::sort(table.begin(), table.end(),
            [](const Sequence& a, const Sequence& b) { return a.bytes < b.bytes; });
  return table;
}

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> table = buildSequences();
  return table;
}

enum class Match { kNone, kPartial, kFound };

struct Lookup {
  Match match;
  const Sequence* sequence;  // kFound: the sequence the bytes start with
};

Lookup lookUp(std::string_view bytes) {
  const auto& table = sequences();
  const auto it = std::lower_bound(
      table.begin(), table.end(), bytes,
      [](const Sequence& s, std::string_view b) { return std::string_view(s.bytes) < b; });
  // No sequence is a prefix of another, so only the one sorting just below the
  // bytes can be their prefix.
  if (it != table.begin() && bytes.starts_with(std::prev(it)->bytes)) {
    return {Match::kFound, &*std::prev(it)};
  }
  if (it != table.end() && std::string_view(it->bytes).starts_with(bytes)) {
    if (it->bytes.size() == bytes.size()) return {Match::kFound, &*it};
    return {Match::kPartial, nullptr};
  }
  return {Match::kNone, nullptr};
}

struct NumpadKey {
  KeyRow row;
  int digit;  // in an Alt+keypad code; -1 = none
};

// The kitty protocol's keypad codes, from KP_0 on.
constexpr std::int64_t kKeypadFirst = 57399;
constexpr NumpadKey kNumpadKeys[] = {
    {charKey('0'), 0},  {charKey('1'), 1},  {charKey('2'), 2},  {charKey('3'), 3},
    {charKey('4'), 4},  {charKey('5'), 5},  {charKey('6'), 6},  {charKey('7'), 7},
    {charKey('8'), 8},  {charKey('9'), 9},  {charKey('.'), -1}, {kKeypadDivide, -1},
    {charKey('*'), -1}, {charKey('-'), -1}, {charKey('+'), -1}, {kKeypadEnter, -1},
    {charKey('='), -1}, {charKey(','), -1}, {kLeft, 4},         {kRight, 6},
    {kUp, 8},           {kDown, 2},         {kPgUp, 9},         {kPgDn, 3},
    {kHome, 7},         {kEnd, 1},          {kIns, 0},          {kDel, -1},
    {kKeypadBegin, 5},
};
constexpr std::int64_t kKeypadLast =
    kKeypadFirst + static_cast<std::int64_t>(std::size(kNumpadKeys)) - 1;
static_assert(kKeypadLast == 57427);

struct CodeKey {
  std::int64_t code;
  KeyRow row;
};
constexpr CodeKey kCodeKeys[] = {{27, kEsc}, {13, kEnter}, {9, kTab}, {127, kBackspace}};

constexpr std::int64_t kLeftAlt = 57443;
constexpr std::int64_t kRightAlt = 57449;
constexpr std::int64_t kIsoLevel3Shift = 57453;

// Caps, Scroll and Num Lock, and the Shift, Ctrl, Alt, Super, Hyper, Meta and
// level-shift keys.
constexpr bool isModifierKey(std::int64_t code) {
  return (code >= 57358 && code <= 57360) || (code >= 57441 && code <= 57454);
}

// Other functional keys (F13 and up, media keys, ...) are in the private use
// area and have no code here.
constexpr bool isPrivateUse(std::int64_t code) { return code >= 0xE000 && code <= 0xF8FF; }

constexpr bool isParam(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
constexpr bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
constexpr bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
unsigned char at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// Code page 852 has no such character, so it becomes "?".
constexpr char32_t kInvalidChar = 0xFFFD;

KeyEvent namedEvent(const KeyRow& row, unsigned mods) {
  KeyEvent e;
  e.kind = Kind::kNamed;
  e.row = row;
  e.mods = mods;
  return e;
}

KeyEvent charEvent(char32_t ch) {
  KeyEvent e;
  e.kind = Kind::kChar;
  e.ch = ch;
  return e;
}

// Colon-separated values of each ;-separated field; kNoValue where empty.
using Fields = std::vector<std::vector<std::int64_t>>;
constexpr std::int64_t kNoValue = -1;

std::optional<Fields> splitParams(std::string_view params) {
  Fields fields(1, {kNoValue});
  for (char c : params) {
    if (c == ';') {
      fields.push_back({kNoValue});
    } else if (c == ':') {
      fields.back().push_back(kNoValue);
    } else if (c >= '0' && c <= '9') {
      auto& v = fields.back().back();
      v = std::min<std::int64_t>(std::max<std::int64_t>(v, 0) * 10 + (c - '0'), 0x7FFFFFFF);
    } else {
      return std::nullopt;
    }
  }
  return fields;
}

std::int64_t value(const Fields& f, std::size_t field, std::size_t sub = 0,
                   std::int64_t fallback = kNoValue) {
  if (field >= f.size() || sub >= f[field].size() || f[field][sub] == kNoValue) return fallback;
  return f[field][sub];
}

// A modifier parameter is 1 + bits. Only Shift, Alt and Ctrl change the code;
// Super, Hyper, Meta, Caps Lock and Num Lock don't.
unsigned modifierBits(std::int64_t param) {
  return param <= 1 ? 0 : static_cast<unsigned>(param - 1) & (kShift | kAlt | kCtrl);
}

constexpr bool isReleaseEvent(std::int64_t type) { return type == 3; }

// A key reported by its code: kitty's CSI code;mods u and modifyOtherKeys'
// CSI 27;mods;code ~.
KeyEvent codeEvent(std::int64_t code, unsigned mods, char32_t shifted, std::u32string text) {
  KeyEvent e;
  if (isModifierKey(code)) {
    e.kind = Kind::kModifier;
  } else if (code >= kKeypadFirst && code <= kKeypadLast) {
    const NumpadKey& k = kNumpadKeys[code - kKeypadFirst];
    e = namedEvent(k.row, mods);
    e.keypadDigit = k.digit;
  } else if (const auto* k = std::find_if(std::begin(kCodeKeys), std::end(kCodeKeys),
                                          [code](const CodeKey& c) { return c.code == code; });
             k != std::end(kCodeKeys)) {
    e = namedEvent(k->row, mods);
  } else if (code > 0 && code <= 0x10FFFF && !isPrivateUse(code)) {
    e = charEvent(static_cast<char32_t>(code));
    e.shifted = shifted;
    e.text = std::move(text);
  }
  e.mods = mods;
  e.kittyCode = code;
  return e;
}

// CSI code[:shifted[:base]] ; mods[:event] ; text u
KeyEvent kittyEvent(const Fields& f) {
  const std::int64_t code = value(f, 0);
  if (code == kNoValue || f.size() > 3) return {};
  std::u32string text;
  if (f.size() == 3) {
    for (std::int64_t cp : f[2]) {
      if (cp > 0 && cp <= 0x10FFFF) text += static_cast<char32_t>(cp);
    }
  }
  const std::int64_t shifted = value(f, 0, 1, 0);
  KeyEvent e = codeEvent(code, modifierBits(value(f, 1, 0, 1)),
                         shifted <= 0x10FFFF ? static_cast<char32_t>(shifted) : 0, std::move(text));
  e.release = isReleaseEvent(value(f, 1, 1, 1));
  return e;
}

// The kitty protocol sends the other keys in their legacy forms, with an event
// type and more modifier bits: those are taken off and the plain form looked up.
KeyEvent legacyEvent(const Fields& f, unsigned char final) {
  if (f.size() > 2 || f[0].size() > 1) return {};
  const std::int64_t number = value(f, 0);
  const unsigned mods = modifierBits(value(f, 1, 0, 1));
  std::string plain(kCsi);
  if (final == '~') {
    if (number == kNoValue) return {};
    plain += std::to_string(number);
    if (mods) plain += ';';
  } else {
    // The letter forms only ever have 1 first; CSI row;col R is a cursor report.
    if (number != kNoValue && number != 1) return {};
    if (mods) plain += "1;";
  }
  if (mods) plain += static_cast<char>('1' + mods);
  plain += static_cast<char>(final);
  const Lookup found = lookUp(plain);
  if (found.match != Match::kFound || found.sequence->bytes.size() != plain.size()) return {};
  KeyEvent e = namedEvent(found.sequence->row, found.sequence->mods);
  e.release = isReleaseEvent(value(f, 1, 1, 1));
  return e;
}

KeyEvent csiEvent(std::string_view params, unsigned char final) {
  // Private markers: protocol and device replies, SGR mouse reports.
  if (!params.empty() && isParam(at(params, 0)) && params[0] >= '<') return {};
  const auto fields = splitParams(params);
  if (!fields) return {};
  if (final == 'u') return kittyEvent(*fields);
  if (final == '~' && fields->size() == 3 && value(*fields, 0) == 27) {  // modifyOtherKeys
    const std::int64_t code = value(*fields, 2);
    if (code == kNoValue) return {};
    return codeEvent(code, modifierBits(value(*fields, 1, 0, 1)), 0, {});
  }
  return legacyEvent(*fields, final);
}

struct Token {
  bool partial = false;  // the bytes so far could still become a longer sequence
  std::size_t length = 0;
  KeyEvent event;
  bool sequence = false;  // a CSI/SS3 sequence, which an ESC before it may mark as Alt
};

Token partialToken() {
  Token t;
  t.partial = true;
  return t;
}

Token dropped(std::size_t length) {
  Token t;
  t.length = length;
  return t;
}

Token eventToken(std::size_t length, KeyEvent event, bool sequence = false) {
  Token t;
  t.length = length;
  t.event = std::move(event);
  t.sequence = sequence;
  return t;
}

// The length of a UTF-8 sequence by its first byte, and the range its second
// byte must be in (which rules out overlong forms, surrogates and code points
// past U+10FFFF).
struct Utf8Lead {
  std::size_t length;  // 0 = not a first byte
  unsigned char low, high;
};

constexpr Utf8Lead utf8Lead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

Token parseUtf8(std::string_view b, bool flush) {
  const Utf8Lead form = utf8Lead(at(b, 0));
  // A broken sequence is one "?", and decoding goes on at the byte that broke it.
  Token broken = eventToken(1, charEvent(kInvalidChar));
  if (form.length == 0) return broken;
  char32_t ch = at(b, 0) & (0x7F >> form.length);
  for (std::size_t i = 1; i < form.length; ++i) {
    if (i == b.size()) {
      if (!flush) return partialToken();
      broken.length = i;
      return broken;
    }
    const unsigned char c = at(b, i);
    const bool fits = i == 1 ? c >= form.low && c <= form.high : c >= 0x80 && c <= 0xBF;
    if (!fits) {
      broken.length = i;
      return broken;
    }
    ch = (ch << 6) | (c & 0x3F);
  }
  return eventToken(form.length, charEvent(ch));
}

Token parseChar(std::string_view b, const DecoderConfig& cfg, bool flush) {
  const unsigned char byte = at(b, 0);
  if (byte == cfg.verase) return eventToken(1, namedEvent(kBackspace, 0));
  if (byte < 0x80) {
    for (const auto& c : kControlBytes) {
      if (c.byte == byte) return eventToken(1, namedEvent(c.row, c.mods));
    }
    return eventToken(1, charEvent(byte));
  }
  if (cfg.utf8) return parseUtf8(b, flush);
  const char32_t ch = cfg.high[byte - 0x80];
  return eventToken(1, charEvent(ch != 0 ? ch : kInvalidChar));
}

// ESC and then a character: Alt with that character's key.
Token altChar(std::string_view b, const DecoderConfig& cfg, bool flush) {
  Token t = parseChar(b.substr(1), cfg, flush);
  if (t.partial) return t;
  t.length += 1;
  t.event.mods |= kAlt;
  return t;
}

// A sequence cut short by the timeout: ESC and its introducer alone were Alt with
// that character; anything longer is dropped whole.
Token timedOut(std::string_view b, const DecoderConfig& cfg) {
  return b.size() == 2 ? altChar(b, cfg, true) : dropped(b.size());
}

Token sequenceToken(const Sequence& s) {
  return eventToken(s.bytes.size(), namedEvent(s.row, s.mods), true);
}

Token parseOtherCsi(std::string_view b, const DecoderConfig& cfg, bool flush) {
  const auto incomplete = [&] { return flush ? dropped(b.size()) : partialToken(); };
  if (b[2] == '[') {  // the Linux console's F-key form: one byte follows
    if (b.size() < 4) return incomplete();
    return dropped(isFinal(at(b, 3)) ? 4 : 3);
  }
  std::size_t i = 2;
  while (i < b.size() && isParam(at(b, i))) ++i;
  const std::size_t paramsEnd = i;
  while (i < b.size() && isIntermediate(at(b, i))) ++i;
  if (i == b.size()) return incomplete();
  const unsigned char final = at(b, i);
  if (!isFinal(final)) {
    // Not a sequence after all: the bytes up to the stray one go, the stray one is
    // decoded afresh (it may start the next sequence).
    return i == 2 ? altChar(b, cfg, flush) : dropped(i);
  }
  if (final == 'M' && i == 2) {  // X10 mouse report: three raw bytes follow
    if (b.size() < 6) return incomplete();
    return dropped(6);
  }
  if (paramsEnd != i) return dropped(i + 1);
  return eventToken(i + 1, csiEvent(b.substr(2, paramsEnd - 2), final), true);
}

Token parseCsi(std::string_view b, const DecoderConfig& cfg, bool flush) {
  const Lookup found = lookUp(b);
  if (found.match == Match::kFound) return sequenceToken(*found.sequence);
  if (found.match == Match::kPartial) return flush ? timedOut(b, cfg) : partialToken();
  return parseOtherCsi(b, cfg, flush);
}

Token parseSs3(std::string_view b, const DecoderConfig& cfg, bool flush) {
  const Lookup found = lookUp(b);
  if (found.match == Match::kFound) return sequenceToken(*found.sequence);
  if (found.match == Match::kPartial) return flush ? timedOut(b, cfg) : partialToken();
  // Unknown finals, with any parameters before them, are sequences we don't know;
  // anything else after ESC O means it was Alt+O.
  std::size_t i = 2;
  while (i < b.size() && isParam(at(b, i))) ++i;
  if (i == b.size()) return flush ? dropped(b.size()) : partialToken();
  if (isFinal(at(b, i))) return dropped(i + 1);
  return i == 2 ? altChar(b, cfg, flush) : dropped(i);
}

// OSC (ESC ] ... BEL or ST) and DCS (ESC P ... ST) strings are terminal replies.
// Those start with a parameter, so ESC ] or ESC P before anything else is Alt+]
// or Alt+P and doesn't swallow what is typed next.
Token parseString(std::string_view b, const DecoderConfig& cfg, bool flush) {
  if (b.size() == 2) return flush ? altChar(b, cfg, true) : partialToken();
  const bool osc = b[1] == ']';
  const unsigned char first = at(b, 2);
  const bool reply = osc ? first >= '0' && first <= '9' : isParam(first) || first == '!';
  if (!reply) return altChar(b, cfg, flush);
  for (std::size_t i = 3; i < b.size(); ++i) {
    if (osc && b[i] == '\a') return dropped(i + 1);
    if (b[i] == '\x1b') {
      if (i + 1 == b.size()) break;
      // ST ends the string; an ESC before anything else starts something new.
      return dropped(b[i + 1] == '\\' ? i + 2 : i);
    }
  }
  return flush ? dropped(b.size()) : partialToken();
}

Token parseEscape(std::string_view b, const DecoderConfig& cfg, bool flush);

// ESC ESC: Alt+Esc when nothing follows in time. An ESC before a key sequence
// that already says Alt belongs to that one key; otherwise the first ESC is Esc.
Token parseEscEsc(std::string_view b, const DecoderConfig& cfg, bool flush) {
  if (b.size() == 2) return flush ? eventToken(2, namedEvent(kEsc, kAlt)) : partialToken();
  if (b[2] != '\x1b') {
    Token rest = parseEscape(b.substr(1), cfg, flush);
    if (rest.partial) return rest;
    if (rest.sequence && (rest.event.mods & kAlt)) {
      rest.length += 1;
      return rest;
    }
  }
  return eventToken(1, namedEvent(kEsc, 0));
}

Token parseEscape(std::string_view b, const DecoderConfig& cfg, bool flush) {
  if (b.size() == 1) return flush ? eventToken(1, namedEvent(kEsc, 0)) : partialToken();
  switch (b[1]) {
    case '[':
      return parseCsi(b, cfg, flush);
    case 'O':
      return parseSs3(b, cfg, flush);
    case ']':
    case 'P':
      return parseString(b, cfg, flush);
    case '\x1b':
      return parseEscEsc(b, cfg, flush);
    default:
      return altChar(b, cfg, flush);
  }
}

Token parseToken(std::string_view b, const DecoderConfig& cfg, bool flush) {
  return b[0] == '\x1b' ? parseEscape(b, cfg, flush) : parseChar(b, cfg, flush);
}

// Keys that Ctrl turns into a control byte: the letters, and [ \ ] (Esc, and
// the bytes a terminal without the protocol sends, Ctrl+\ being its quit key).
constexpr bool hasCtrlByte(char32_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '[' || ch == '\\' ||
         ch == ']';
}

void typeChar(const KeyEvent& e, unsigned mods, std::deque<Key>& out) {
  const char32_t ch = e.ch;
  if ((mods & kAlt) && ch < kAltCodes.size() && kAltCodes[ch] != 0) {
    out.push_back(two(kAltCodes[ch]));
    return;
  }
  const bool ctrl = mods & kCtrl;
  if (ctrl && hasCtrlByte(ch)) {
    out.push_back(one(static_cast<std::uint8_t>(ch & 0x1F)));
    return;
  }
  if (!ctrl && !e.text.empty()) {
    for (char32_t typed : e.text) out.push_back(one(unicodeToCp852(typed)));
    return;
  }
  char32_t typed = ch;
  if (mods & kShift) {
    if (e.shifted != 0) {
      typed = e.shifted;
    } else if (ch >= 'a' && ch <= 'z') {
      typed = ch - 'a' + 'A';
    }
  }
  out.push_back(one(unicodeToCp852(typed)));
}

}  // namespace

KeyDecoder::KeyDecoder(DecoderConfig cfg) : cfg_(cfg) {}

void KeyDecoder::feed(const std::uint8_t* data, std::size_t n, Millis now) {
  if (n == 0) return;
  // Whatever waited through a whole pause before these bytes was complete as it was.
  if (!buf_.empty() && now - lastByteAt_ >= kEscapeTimeout) decode(true);
  buf_.append(reinterpret_cast<const char*>(data), n);
  lastByteAt_ = now;
  decode(false);
}

std::optional<Key> KeyDecoder::next(Millis now) {
  if (ready_.empty() && !buf_.empty() && now - lastByteAt_ >= kEscapeTimeout) decode(true);
  if (ready_.empty()) return std::nullopt;
  const Key key = ready_.front();
  ready_.pop_front();
  return key;
}

std::optional<Millis> KeyDecoder::deadline() const {
  if (!ready_.empty()) return lastByteAt_;
  if (!buf_.empty()) return lastByteAt_ + kEscapeTimeout;
  return std::nullopt;
}

void KeyDecoder::decode(bool flushIncomplete) {
  std::size_t pos = 0;
  while (pos < buf_.size()) {
    const Token t = parseToken(std::string_view(buf_).substr(pos), cfg_, flushIncomplete);
    if (t.partial) break;
    pos += t.length;
    handle(t.event);
  }
  buf_.erase(0, pos);
}

void KeyDecoder::handle(const detail::KeyEvent& e) {
  if (e.kind == Kind::kNothing) return;
  if (e.kind == Kind::kModifier) return trackModifier(e);
  // A key without the Alt bit means no Alt key is down, whatever releases were missed.
  if (!(e.mods & kAlt)) {
    leftAltHeld_ = rightAltHeld_ = false;
    altKeypadCode_ = 0;
  }
  if (e.release) return;
  if (leftAltHeld_ && e.keypadDigit >= 0) {
    altKeypadCode_ = static_cast<std::uint8_t>((altKeypadCode_ * 10 + e.keypadDigit) % 256);
    return;
  }
  unsigned mods = e.mods;
  // The right Alt alone is AltGr: it types characters, not Alt codes.
  if (rightAltHeld_ && !leftAltHeld_) mods &= ~kAlt;
  if (e.kind == Kind::kNamed) {
    ready_.push_back(e.row.with(mods));
  } else {
    typeChar(e, mods, ready_);
  }
}

void KeyDecoder::trackModifier(const detail::KeyEvent& e) {
  const bool down = !e.release;
  if (e.kittyCode == kLeftAlt) {
    if (!down && altKeypadCode_ != 0) ready_.push_back(one(altKeypadCode_));
    if (!down || !leftAltHeld_) altKeypadCode_ = 0;
    leftAltHeld_ = down;
  } else if (e.kittyCode == kRightAlt || e.kittyCode == kIsoLevel3Shift) {
    rightAltHeld_ = down;
  }
}

}  // namespace console
