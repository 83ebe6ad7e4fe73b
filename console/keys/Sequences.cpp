#include "console/keys/Sequences.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>

namespace console::detail {
namespace {

using namespace pc;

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

// The decimal digits of a key number, for a pattern.
struct Number {
  char text[8] = {};
  std::size_t length = 0;
  constexpr explicit Number(int n) {
    char reversed[8] = {};
    do {
      reversed[length++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    for (std::size_t i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
  }
  constexpr std::string_view view() const { return {text, length}; }
};

// Emits the sequence the parts spell; a '_' in them stands for each modifier
// parameter 2..8. A sequence longer than kLongestSequence does not compile.
template <typename Emit>
constexpr void add(Emit& emit, std::initializer_list<std::string_view> parts, const KeyRow& row,
                   unsigned mods, int digit = -1) {
  Sequence s{};
  s.row = row;
  s.mods = mods;
  s.keypadDigit = digit;
  for (std::string_view part : parts) {
    for (char c : part) s.text[s.length++] = c;
  }
  const std::size_t hole = s.bytes().find('_');
  if (hole == std::string_view::npos) {
    emit(s);
    return;
  }
  for (unsigned m = 2; m <= 8; ++m) {
    Sequence with = s;
    with.text[hole] = static_cast<char>('0' + m);
    with.mods = mods | (m - 1);
    emit(with);
  }
}

// Every sequence of the tables above, in no particular order.
template <typename Emit>
constexpr void forEachSequence(Emit&& emit) {
  for (const auto& k : kCsiFinals) {
    add(emit, {kCsi, k.tail}, k.row, k.mods, k.keypadDigit);
    add(emit, {kCsi, "1;_", k.tail}, k.row, k.mods, k.keypadDigit);
  }
  for (const auto& k : kCsiFixed) add(emit, {kCsi, k.tail}, k.row, k.mods);
  for (const auto& k : kSs3Finals) {
    add(emit, {kSs3, k.tail}, k.row, k.mods, k.keypadDigit);
    add(emit, {kSs3, "_", k.tail}, k.row, k.mods, k.keypadDigit);
  }
  for (const auto& k : kTildeKeys) {
    const Number number(k.number);
    add(emit, {kCsi, number.view(), "~"}, k.row, k.mods, k.keypadDigit);
    add(emit, {kCsi, number.view(), ";_~"}, k.row, k.mods, k.keypadDigit);
    add(emit, {kCsi, number.view(), "$"}, k.row, k.mods | kShift, k.keypadDigit);
    add(emit, {kCsi, number.view(), "^"}, k.row, k.mods | kCtrl, k.keypadDigit);
    add(emit, {kCsi, number.view(), "@"}, k.row, k.mods | kCtrl | kShift, k.keypadDigit);
  }
}

constexpr std::size_t kSequenceCount = [] {
  std::size_t n = 0;
  forEachSequence([&n](const Sequence&) { ++n; });
  return n;
}();

constexpr bool byBytes(const Sequence& a, const Sequence& b) { return a.bytes() < b.bytes(); }

// Built and sorted by the compiler: the program starts with it in place.
constexpr std::array<Sequence, kSequenceCount> kSequences = [] {
  std::array<Sequence, kSequenceCount> table{};
  std::size_t n = 0;
  forEachSequence([&](const Sequence& s) { table[n++] = s; });
  std::sort(table.begin(), table.end(), byBytes);
  return table;
}();

}  // namespace

std::span<const Sequence> sequences() { return kSequences; }

Lookup lookUp(std::string_view bytes) {
  const auto it =
      std::lower_bound(kSequences.begin(), kSequences.end(), bytes,
                       [](const Sequence& s, std::string_view b) { return s.bytes() < b; });
  // No sequence is a prefix of another, so only the one sorting just below the
  // bytes can be their prefix.
  if (it != kSequences.begin() && bytes.starts_with(std::prev(it)->bytes())) {
    return {Match::kFound, &*std::prev(it)};
  }
  if (it != kSequences.end() && it->bytes().starts_with(bytes)) {
    if (it->bytes().size() == bytes.size()) return {Match::kFound, &*it};
    return {Match::kPartial, nullptr};
  }
  return {Match::kNone, nullptr};
}

KeyEvent sequenceEvent(const Sequence& s) {
  KeyEvent e = namedEvent(s.row, s.mods);
  e.keypadDigit = s.keypadDigit;
  return e;
}

}  // namespace console::detail
