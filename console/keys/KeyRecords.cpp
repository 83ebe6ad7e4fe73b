#include "console/keys/KeyRecords.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace console::detail {
namespace {

// The fields in the order they come, each with the largest value it holds and
// its value when omitted.
struct Field {
  std::int64_t max;
  std::int64_t omitted;
};
constexpr std::array<Field, 6> kFields{{
    {0xFFFF, 0},      // wVirtualKeyCode
    {0xFFFF, 0},      // wVirtualScanCode
    {0xFFFF, 0},      // uChar.UnicodeChar, one UTF-16 unit
    {1, 0},           // bKeyDown
    {0x7FFFFFFF, 0},  // dwControlKeyState (number() stops there; the bits end at 0x100)
    {0xFFFF, 1},      // wRepeatCount
}};

}  // namespace

std::optional<win::KeyRecord> recordOf(std::string_view params) {
  if (!std::all_of(params.begin(), params.end(),
                   [](char c) { return (c >= '0' && c <= '9') || c == ';'; }))
    return std::nullopt;
  std::array<std::int64_t, kFields.size()> v{};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::optional<std::string_view> text = piece(params, ';', i);
    const std::int64_t n = text ? number(*text) : kNoValue;
    if (n > kFields[i].max) return std::nullopt;
    v[i] = n == kNoValue ? kFields[i].omitted : n;
  }
  if (piece(params, ';', kFields.size())) return std::nullopt;
  return win::KeyRecord{.keyDown = v[3] == 1,
                        .repeatCount = static_cast<std::uint16_t>(v[5]),
                        .virtualKey = static_cast<std::uint16_t>(v[0]),
                        .scanCode = static_cast<std::uint16_t>(v[1]),
                        .unicodeChar = static_cast<char16_t>(v[2]),
                        .controlKeyState = static_cast<std::uint32_t>(v[4])};
}

KeyEvent recordEvent(std::string_view params) {
  KeyEvent e;
  if (const std::optional<win::KeyRecord> record = recordOf(params)) {
    e.kind = Kind::kRecord;
    e.record = *record;
    e.release = !record->keyDown;
  }
  return e;
}

}  // namespace console::detail
