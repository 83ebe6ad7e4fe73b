// The length-prefixed string of 8-bit characters the program works with:
// room for 255 characters, positions counted from 1, position 0 holding the
// length. Every position used as an index is checked against 0..255.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/RangeCheck.h"

namespace rt {

class WordString {
 public:
  static constexpr int kCapacity = 255;

  constexpr WordString() = default;
  // Raw 8-bit bytes (code page 852); anything past 255 characters is cut off,
  // as for any assignment to the string.
  WordString(std::string_view bytes) { assign(bytes.data(), bytes.size()); }  // NOLINT
  WordString(const char* bytes) : WordString(std::string_view(bytes)) {}      // NOLINT

  std::uint16_t length() const { return bytes_[0]; }

  [[gnu::always_inline]] std::uint8_t& operator[](Index pos) {
    return bytes_[checked(pos.value, 0, kCapacity, pos.site)];
  }
  [[gnu::always_inline]] std::uint8_t operator[](Index pos) const {
    return bytes_[checked(pos.value, 0, kCapacity, pos.site)];
  }

  // The characters as a byte view, without the length.
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_ + 1), bytes_[0]}; }

  // Count characters from position pos on; out-of-range parts are left out
  // (an empty result past the end), as a substring copy does.
  WordString copy(long pos, long count) const {
    if (pos < 1) pos = 1;
    if (pos > length() || count <= 0) return {};
    if (count > length() - pos + 1) count = length() - pos + 1;
    WordString out;
    out.assign(reinterpret_cast<const char*>(bytes_ + pos), static_cast<std::size_t>(count));
    return out;
  }

  friend WordString operator+(const WordString& a, const WordString& b) {
    WordString out = a;
    out.append(b.view());
    return out;
  }

  friend bool operator==(const WordString& a, const WordString& b) { return a.view() == b.view(); }

 private:
  void assign(const char* data, std::size_t n) {
    bytes_[0] = 0;
    append({data, n});
  }
  void append(std::string_view more) {
    std::size_t room = kCapacity - bytes_[0];
    std::size_t n = more.size() < room ? more.size() : room;
    std::memcpy(bytes_ + 1 + bytes_[0], more.data(), n);
    bytes_[0] = static_cast<std::uint8_t>(bytes_[0] + n);
  }

  std::uint8_t bytes_[kCapacity + 1]{};
};

}  // namespace rt
