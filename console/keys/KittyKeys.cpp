#include "console/keys/KittyKeys.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "console/keys/Sequences.h"

namespace console::detail {
namespace {

using namespace pc;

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
// modifyOtherKeys reports Backspace by the byte it sends, 8 or 127. Pause's
// code lies in the private use area, with the functional keys that have none.
constexpr CodeKey kCodeKeys[] = {{27, kEsc},        {13, kEnter},    {9, kTab},
                                 {127, kBackspace}, {8, kBackspace}, {57362, kPause}};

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

// A key reported by its code: kitty's CSI code;mods u and modifyOtherKeys'
// CSI 27;mods;code ~.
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
  if (found.match != Match::kFound || found.sequence->bytes().size() != plain.size()) return {};
  KeyEvent e = sequenceEvent(*found.sequence);
  e.release = isReleaseEvent(value(f, 1, 1, 1));
  return e;
}

// A terminal's answer: a marker other than the SGR mouse report's '<' before the fields.
std::optional<KeyEvent> replyEvent(std::string_view params, unsigned char final) {
  if (params.empty() || (params[0] != '?' && params[0] != '>' && params[0] != '=')) {
    return std::nullopt;
  }
  const auto fields = Fields::of(params.substr(1));
  if (!fields) return std::nullopt;
  KeyEvent e;
  e.kind = Kind::kReply;
  e.reply = {params[0], final, {value(*fields, 0), value(*fields, 1)}};
  return e;
}

}  // namespace

char32_t firstCodePoint(std::string_view text) {
  char32_t first = 0;
  forEachCodePoint(text, [&first](char32_t cp) {
    if (first == 0) first = cp;
  });
  return first;
}

KeyEvent csiEvent(std::string_view params, unsigned char final) {
  if (const std::optional<KeyEvent> reply = replyEvent(params, final)) return *reply;
  // Other private markers: SGR mouse reports.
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

}  // namespace console::detail
