// UTF-8 as the tests read and write it: the screen's text is compared as UTF-8 strings, one
// character to a cell. The program has its own encoder; the tests keep theirs apart from it so
// that a fault there cannot hide itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

inline bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  const int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
  static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(kLead[tail] | (cp >> (6 * tail)));
  for (int k = tail - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
}

// The characters of `text`, one string each: the cells it takes.
inline std::vector<std::string> cellsOf(const std::string& text) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && continuationByte(text[i + n])) ++n;
    cells.push_back(text.substr(i, n));
    i += n;
  }
  return cells;
}

inline int cellCount(const std::string& text) { return static_cast<int>(cellsOf(text).size()); }

// The first `cells` cells of `text`.
inline std::string firstCells(const std::string& text, int cells) {
  std::string cut;
  for (const std::string& cell : cellsOf(text)) {
    if (cells-- <= 0) break;
    cut += cell;
  }
  return cut;
}

}  // namespace testing_support
