#include "console/keys/KeyDecoder.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "console/CodePage.h"
#include "console/keys/PcKeyboard.h"

namespace console {
namespace detail {

using namespace pc;

// What one character or sequence stands for, before the state of the Alt keys is
// applied.
struct KeyEvent {
  // kReply: the terminal's answer to one of the program's requests.
  enum class Kind : std::uint8_t { kNothing, kNamed, kChar, kModifier, kReply };
  enum class Reply : std::uint8_t { kKittyFlags, kAttributes, kModifyOtherKeys };
  Kind kind = Kind::kNothing;
  Reply reply{};                // kReply: which answer
  std::int64_t replyValue = 0;  // kReply: the value it tells (-1: none)
  KeyRow row{};                 // kNamed
  char32_t ch = 0;              // kChar: the key's own (unshifted) character
  char32_t shifted = 0;         // kChar: its shifted character, when reported
  char32_t base = 0;            // kChar: the key's character on a US keyboard, when reported
  // kChar: the characters typed, when reported: the kitty protocol's text field
  // (code points separated by ':'), a view into the bytes being decoded.
  std::string_view text;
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
using detail::Skip;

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

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";

struct FinalKey {
  std::string_view tail;
  KeyRow row;
  unsigned mods = 0;
  int keypadDigit = -1;  // the digit this keypad key adds to an Alt+keypad code
};

// CSI <final>, and CSI 1;<m><final> with modifiers. E is keypad 5 with NumLock
// off; the Linux console sends G for it.
constexpr FinalKey kCsiFinals[] = {
    {"A", kUp},          {"B", kDown},   {"C", kRight},       {"D", kLeft},
    {"H", kHome},        {"F", kEnd},    {"P", fkey(1)},      {"Q", fkey(2)},
    {"R", fkey(3)},      {"S", fkey(4)}, {"Z", kTab, kShift}, {"E", kKeypadBegin, 0, 5},
    {"G", kKeypadBegin},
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
    // st's own forms of its editing keys (CSI P and CSI M are below).
    {"4h", kIns},
    {"L", kIns, kCtrl},
    {"2K", kDel, kShift},
    {"J", kEnd, kCtrl},
    {"K", kEnd, kShift},
    {"2J", kHome, kShift},
};

// Bytes whose key depends on the terminal: CSI P is F1 under the kitty protocol
// (as the table has it), st's Delete elsewhere, and on the Linux console its
// Pause key, which gives no code on the PC.
enum class Where : std::uint8_t { kLinuxConsole, kWithoutKittyProtocol };
struct OtherReading {
  std::string_view bytes;
  Where where;
  std::optional<KeyRow> row;  // nothing: no key
};
constexpr OtherReading kOtherReadings[] = {
    {"\x1b[P", Where::kLinuxConsole, std::nullopt},
    {"\x1b[P", Where::kWithoutKittyProtocol, kDel},
};

// st's Ctrl+Delete, which is also how an X10 mouse report starts.
constexpr std::string_view kCsiM = "\x1b[M";

// SS3 <final>: application cursor and keypad modes; with modifiers SS3 <m><final>
// (konsole's Ctrl+F1 is SS3 5 P, a multiplexer's Shift+keypad * SS3 2 j).
constexpr FinalKey kSs3Finals[] = {
    {"A", kUp},
    {"B", kDown},
    {"C", kRight},
    {"D", kLeft},
    {"H", kHome},
    {"F", kEnd},
    {"E", kKeypadBegin, 0, 5},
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
    {"j", kKeypadMultiply},
    {"m", kKeypadMinus},
    {"k", kKeypadPlus},
    {"l", kKeypadPlus},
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
  int keypadDigit = -1;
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
    // The kitty protocol's KP_BEGIN in this form.
    {57427, kKeypadBegin, 0, 5},
};

struct Sequence {
  std::string bytes;
  KeyRow row;
  unsigned mods;
  int keypadDigit;
};

std::vector<Sequence> buildSequences() {
  std::vector<Sequence> table;
  // A '_' in a pattern stands for each modifier parameter 2..8.
  const auto add = [&table](std::string pattern, const KeyRow& row, unsigned mods, int digit = -1) {
    const auto hole = pattern.find('_');
    if (hole == std::string::npos) {
      table.push_back({std::move(pattern), row, mods, digit});
      return;
    }
    for (unsigned m = 2; m <= 8; ++m) {
      pattern[hole] = static_cast<char>('0' + m);
      table.push_back({pattern, row, mods | (m - 1), digit});
    }
  };
  const std::string csi(kCsi);
  const std::string ss3(kSs3);
  for (const auto& k : kCsiFinals) {
    add(csi + std::string(k.tail), k.row, k.mods, k.keypadDigit);
    add(csi + "1;_" + std::string(k.tail), k.row, k.mods, k.keypadDigit);
  }
  for (const auto& k : kCsiFixed) add(csi + std::string(k.tail), k.row, k.mods);
  for (const auto& k : kSs3Finals) {
    add(ss3 + std::string(k.tail), k.row, k.mods, k.keypadDigit);
    add(ss3 + "_" + std::string(k.tail), k.row, k.mods, k.keypadDigit);
  }
  for (const auto& k : kTildeKeys) {
    const std::string start = csi + std::to_string(k.number);
    add(start + "~", k.row, k.mods, k.keypadDigit);
    add(start + ";_~", k.row, k.mods, k.keypadDigit);
    add(start + "$", k.row, k.mods | kShift, k.keypadDigit);
    add(start + "^", k.row, k.mods | kCtrl, k.keypadDigit);
    add(start + "@", k.row, k.mods | kCtrl | kShift, k.keypadDigit);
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
    {charKey('0'), 0},
    {charKey('1'), 1},
    {charKey('2'), 2},
    {charKey('3'), 3},
    {charKey('4'), 4},
    {charKey('5'), 5},
    {charKey('6'), 6},
    {charKey('7'), 7},
    {charKey('8'), 8},
    {charKey('9'), 9},
    {charKey('.'), -1},
    {kKeypadDivide, -1},
    {kKeypadMultiply, -1},
    {kKeypadMinus, -1},
    {kKeypadPlus, -1},
    {kKeypadEnter, -1},
    {charKey('='), -1},
    {charKey(','), -1},
    {kLeft, 4},
    {kRight, 6},
    {kUp, 8},
    {kDown, 2},
    {kPgUp, 9},
    {kPgDn, 3},
    {kHome, 7},
    {kEnd, 1},
    {kIns, 0},
    {kDel, -1},
    {kKeypadBegin, 5},
};
constexpr std::int64_t kKeypadLast =
    kKeypadFirst + static_cast<std::int64_t>(std::size(kNumpadKeys)) - 1;
static_assert(kKeypadLast == 57427);

struct CodeKey {
  std::int64_t code;
  KeyRow row;
};
// modifyOtherKeys reports Backspace by the byte it sends, 8 or 127.
constexpr CodeKey kCodeKeys[] = {
    {27, kEsc}, {13, kEnter}, {9, kTab}, {127, kBackspace}, {8, kBackspace}};

constexpr std::int64_t kLeftAlt = 57443;
constexpr std::int64_t kRightAlt = 57449;
constexpr std::int64_t kIsoLevel3Shift = 57453;

// Caps, Scroll and Num Lock, and the Shift, Ctrl, Alt, Super, Hyper, Meta and
// level-shift keys.
constexpr bool isModifierKey(std::int64_t code) {
  return (code >= 57358 && code <= 57360) || (code >= 57441 && code <= 57454);
}

// Other functional keys (F13 and up, media keys, ...) are in the private use
// area and have no code here; nor have the codes of the private planes 15 and
// 16 (tmux 3.3a lets its own key numbers out there, keypad Enter as 1106361).
constexpr bool isPrivateUse(std::int64_t code) {
  return (code >= 0xE000 && code <= 0xF8FF) || code >= 0xF0000;
}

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

constexpr std::int64_t kNoValue = -1;

// Splits s at each sep; the i-th piece, or nothing past the last.
std::optional<std::string_view> piece(std::string_view s, char sep, std::size_t i) {
  for (; i > 0; --i) {
    const std::size_t at = s.find(sep);
    if (at == std::string_view::npos) return std::nullopt;
    s.remove_prefix(at + 1);
  }
  return s.substr(0, s.find(sep));
}

std::int64_t number(std::string_view digits) {
  if (digits.empty()) return kNoValue;
  std::int64_t v = 0;
  for (char c : digits) v = std::min<std::int64_t>(v * 10 + (c - '0'), 0x7FFFFFFF);
  return v;
}

// The parameters of a control sequence: ;-separated fields of :-separated
// values, read in place.
class Fields {
 public:
  // Only digits, ';' and ':' make fields.
  static std::optional<Fields> of(std::string_view params) {
    if (params.find_first_not_of("0123456789;:") != std::string_view::npos) return std::nullopt;
    return Fields(params);
  }
  std::size_t size() const { return 1 + std::count(raw_.begin(), raw_.end(), ';'); }
  std::size_t values(std::size_t field) const {
    const auto f = piece(raw_, ';', field);
    return f ? 1 + std::count(f->begin(), f->end(), ':') : 0;
  }
  std::string_view field(std::size_t i) const { return piece(raw_, ';', i).value_or(""); }
  // A value, or the fallback where it is empty or missing.
  std::int64_t value(std::size_t field, std::size_t sub = 0,
                     std::int64_t fallback = kNoValue) const {
    const auto f = piece(raw_, ';', field);
    const auto v = f ? piece(*f, ':', sub) : std::nullopt;
    const std::int64_t n = v ? number(*v) : kNoValue;
    return n == kNoValue ? fallback : n;
  }

 private:
  explicit Fields(std::string_view raw) : raw_(raw) {}
  std::string_view raw_;
};

std::int64_t value(const Fields& f, std::size_t field, std::size_t sub = 0,
                   std::int64_t fallback = kNoValue) {
  return f.value(field, sub, fallback);
}

// A modifier parameter is 1 + bits. Only Shift, Alt and Ctrl change the code;
// Super, Hyper, Meta, Caps Lock and Num Lock don't.
unsigned modifierBits(std::int64_t param) {
  return param <= 1 ? 0 : static_cast<unsigned>(param - 1) & (kShift | kAlt | kCtrl);
}

constexpr bool isReleaseEvent(std::int64_t type) { return type == 3; }

// The kitty protocol's flag that asks for releases (and repeats) to be reported.
constexpr std::int64_t kReportEventTypes = 2;

// Which key a control sequence reports, to pair a press with its release: its
// number and final byte (CSI 121u and CSI 121;1:3u, CSI A and CSI 1;1:3A); 0
// for anything else.
std::int64_t reportedKey(std::string_view bytes) {
  if (bytes.size() < 3 || !bytes.starts_with(kCsi)) return 0;
  const auto fields = Fields::of(bytes.substr(2, bytes.size() - 3));
  if (!fields) return 0;
  return value(*fields, 0, 0, 1) * 128 + at(bytes, bytes.size() - 1);
}

// A key reported by its code: kitty's CSI code;mods u and modifyOtherKeys'
// CSI 27;mods;code ~.
// Calls f with each code point of a kitty text field that is one.
template <class F>
void forEachCodePoint(std::string_view text, F f) {
  for (std::size_t i = 0; const auto cp = piece(text, ':', i); ++i) {
    const std::int64_t v = number(*cp);
    if (v > 0 && v <= 0x10FFFF) f(static_cast<char32_t>(v));
  }
}

char32_t firstCodePoint(std::string_view text) {
  char32_t first = 0;
  forEachCodePoint(text, [&first](char32_t cp) {
    if (first == 0) first = cp;
  });
  return first;
}

KeyEvent codeEvent(std::int64_t code, unsigned mods, char32_t shifted, std::string_view text) {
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
    e.text = text;
  } else if (code == 0 && firstCodePoint(text) != 0) {  // text with no key (an input method's)
    e = charEvent(firstCodePoint(text));
    e.text = text;
  }
  e.mods = mods;
  e.kittyCode = code;
  return e;
}

// CSI code[:shifted[:base]] ; mods[:event] ; text u
KeyEvent kittyEvent(const Fields& f) {
  const std::int64_t code = value(f, 0);
  if (code == kNoValue || f.size() > 3) return {};
  const std::string_view text = f.size() == 3 ? f.field(2) : std::string_view();
  const auto codePoint = [](std::int64_t v) {
    return v <= 0x10FFFF ? static_cast<char32_t>(v) : 0;
  };
  KeyEvent e = codeEvent(code, modifierBits(value(f, 1, 0, 1)), codePoint(value(f, 0, 1, 0)), text);
  if (e.kind == Kind::kChar) e.base = codePoint(value(f, 0, 2, 0));
  e.release = isReleaseEvent(value(f, 1, 1, 1));
  return e;
}

KeyEvent sequenceEvent(const Sequence& s) {
  KeyEvent e = namedEvent(s.row, s.mods);
  e.keypadDigit = s.keypadDigit;
  return e;
}

// The kitty protocol sends the other keys in their legacy forms, with an event
// type and more modifier bits: those are taken off and the plain form looked up.
KeyEvent legacyEvent(const Fields& f, unsigned char final) {
  if (f.size() > 2 || f.values(0) > 1) return {};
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
  KeyEvent e = sequenceEvent(*found.sequence);
  e.release = isReleaseEvent(value(f, 1, 1, 1));
  return e;
}

using Reply = KeyEvent::Reply;

// The answers to the program's requests, by their marker and final byte, and the
// field that holds the value told after the marker.
struct ReplyForm {
  char marker;
  unsigned char final;
  Reply reply;
  std::size_t valueField;
  std::int64_t firstField;  // what the first field must be (kNoValue: anything)
};
constexpr ReplyForm kReplyForms[] = {
    {'?', 'u', Reply::kKittyFlags, 0, kNoValue},  // CSI ? flags u: the protocol is spoken
    {'?', 'c', Reply::kAttributes, 0, kNoValue},  // CSI ? 62 ; ... c
    {'>', 'm', Reply::kModifyOtherKeys, 1, 4},    // CSI > 4 ; level m
};

std::optional<KeyEvent> replyEvent(std::string_view params, unsigned char final) {
  for (const ReplyForm& form : kReplyForms) {
    if (final != form.final || !params.starts_with(form.marker)) continue;
    const auto fields = Fields::of(params.substr(1));
    if (!fields || (form.firstField != kNoValue && value(*fields, 0) != form.firstField)) continue;
    KeyEvent e;
    e.kind = Kind::kReply;
    e.reply = form.reply;
    e.replyValue = value(*fields, form.valueField);
    return e;
  }
  return std::nullopt;
}

KeyEvent csiEvent(std::string_view params, unsigned char final) {
  if (const std::optional<KeyEvent> reply = replyEvent(params, final)) return *reply;
  // Private markers: protocol and device replies, SGR mouse reports.
  if (!params.empty() && isParam(at(params, 0)) && params[0] >= '<') return {};
  const auto fields = Fields::of(params);
  if (!fields) return {};
  if (final == 'u') return kittyEvent(*fields);
  if (final == '~' && fields->size() == 3 && value(*fields, 0) == 27) {  // modifyOtherKeys
    const std::int64_t code = value(*fields, 2);
    if (code == kNoValue) return {};
    return codeEvent(code, modifierBits(value(*fields, 1, 0, 1)), 0, {});
  }
  return legacyEvent(*fields, final);
}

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

constexpr bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

Token parseUtf8(std::string_view b) {
  const Utf8Lead form = utf8Lead(at(b, 0));
  // A broken sequence is one "?", and decoding goes on at the byte that broke it.
  Token broken = eventToken(1, charEvent(kInvalidChar));
  if (form.length == 0) return broken;
  char32_t ch = at(b, 0) & (0x7F >> form.length);
  for (std::size_t i = 1; i < form.length; ++i) {
    if (i == b.size()) return partialToken();
    const unsigned char c = at(b, i);
    const bool fits = i == 1 ? c >= form.low && c <= form.high : isContinuation(c);
    if (!fits) {
      broken.length = i;
      return broken;
    }
    ch = (ch << 6) | (c & 0x3F);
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
    if (utf8Lead(at(b, i)).length == 2) {
      if (i + 1 == b.size()) return partialToken();
      if (isContinuation(at(b, i + 1))) ++i;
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

// Keys that Ctrl turns into a control byte: the letters, and [ \ ] (Esc, and
// the bytes a terminal without the protocol sends, Ctrl+\ being its quit key).
constexpr bool hasCtrlByte(char32_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '[' || ch == '\\' ||
         ch == ']';
}

// Alt with a character: the scan code of its key, by the key's place on a US
// keyboard where the terminal tells it (the kitty protocol's base-layout key),
// else by the character. 0 = no Alt code: the character is typed.
std::uint8_t altCode(const KeyEvent& e) {
  for (char32_t ch : {e.base, e.ch}) {
    if (ch != 0 && ch < kAltCodes.size() && kAltCodes[ch] != 0) return kAltCodes[ch];
  }
  return 0;
}

std::optional<Key> ctrlKey(char32_t ch) {
  if (hasCtrlByte(ch)) return one(static_cast<std::uint8_t>(ch & 0x1F));
  for (const CtrlKey& k : kCtrlKeys) {
    if (k.ch == ch) return k.key;
  }
  return std::nullopt;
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
    if (const std::optional<Key> key = ctrlKey(e.ch)) {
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
  awaitedRelease_ = readyPresses_[readyFrom_];
  const Key key = ready_[readyFrom_++];
  if (readyFrom_ == ready_.size()) {
    ready_.clear();
    readyPresses_.clear();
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
    trackRelease(t.event, token);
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

// Keys decoded from a press remember its report until its release comes.
void KeyDecoder::trackRelease(const detail::KeyEvent& e, std::string_view bytes) {
  const bool key = e.kind == Kind::kNamed || e.kind == Kind::kChar;
  const std::int64_t reported = key && answers_.releasesReported ? reportedKey(bytes) : 0;
  if (e.release && reported != 0) {
    if (awaitedRelease_ == reported) awaitedRelease_ = 0;
    std::replace(readyPresses_.begin(), readyPresses_.end(), reported, std::int64_t{0});
  }
  readyPresses_.resize(ready_.size(), e.release ? 0 : reported);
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

bool exitDrainOver(const KeyDecoder& decoder, Millis from, Millis now) {
  const bool owed = !decoder.answers().attributes || decoder.releaseAwaited();
  return !owed || now - from >= kExitDrainBound;
}

}  // namespace console
