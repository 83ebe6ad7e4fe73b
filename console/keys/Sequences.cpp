#include "console/keys/Sequences.h"

#include <algorithm>
#include <iterator>
#include <utility>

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

}  // namespace

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> table = buildSequences();
  return table;
}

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

KeyEvent sequenceEvent(const Sequence& s) {
  KeyEvent e = namedEvent(s.row, s.mods);
  e.keypadDigit = s.keypadDigit;
  return e;
}

}  // namespace console::detail
