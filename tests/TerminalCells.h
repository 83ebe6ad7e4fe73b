// A terminal's cells as the bytes the program sends leave them, so that a test judges what was
// drawn rather than how: cursor positions and moves, carriage return and line feed, the colours
// of SGR, erasures in the pen's colours (ED, EL, ECH, as on a terminal with bce) and characters,
// one cell each. Any other control is noted, so that one the model does not know is never
// misread as drawing nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TerminalCells {
 public:
  struct Cell {
    std::string ch = " ";  // UTF-8
    int attr = -1;         // the PC attribute byte it was drawn in; -1 the terminal's default
    bool operator==(const Cell&) const = default;
    friend void PrintTo(const Cell& c, std::ostream* os) {
      *os << '\'' << c.ch << "' in " << c.attr;
    }
  };

  // A screen of `fill` cells, the cursor at (x, y), the pen unknown.
  TerminalCells(int width, int height, const Cell& fill, int x, int y)
      : width_(width),
        height_(height),
        cells_(static_cast<size_t>(width * height), fill),
        x_(x),
        y_(y) {}

  void feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) i = step(bytes, i);
  }

  const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
  int cursorX() const { return x_; }
  int cursorY() const { return y_; }
  // The first control the model does not know, printable; empty if none.
  const std::string& unknown() const { return unknown_; }

 private:
  size_t index(int x, int y) const {
    return static_cast<size_t>(y - 1) * static_cast<size_t>(width_) + static_cast<size_t>(x - 1);
  }

  size_t step(std::string_view b, size_t i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == 0x1b && i + 1 < b.size() && b[i + 1] == '[') return control(b, i + 2);
    if (c == '\r') {
      moveTo(1, y_);
    } else if (c == '\n') {
      // Down only, as with the terminal's output processing off: a drawing must not rely on it.
      lineFeed();
    } else if (c < 0x20 || c == 0x7f) {
      note(b.substr(i, 1));
    } else {
      size_t n = c < 0xc0 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      put(std::string(b.substr(i, n)));
      return i + n;
    }
    return i + 1;
  }

  // CSI: parameters up to the final byte.
  size_t control(std::string_view b, size_t i) {
    const size_t start = i;
    while (i < b.size() && (b[i] < 0x40 || b[i] > 0x7e)) ++i;
    if (i == b.size()) {
      note(b.substr(start - 2));
      return i;
    }
    const std::string params(b.substr(start, i - start));
    std::vector<int> p;
    for (size_t at = 0; at <= params.size();) {
      const size_t end = std::min(params.find(';', at), params.size());
      p.push_back(end > at ? std::stoi(params.substr(at, end - at)) : 0);
      at = end + 1;
    }
    const int n = std::max(p[0], 1);
    switch (b[i]) {
      case 'H':
        moveTo(p.size() > 1 ? std::max(p[1], 1) : 1, n);
        break;
      case 'A':
        moveTo(x_, y_ - n);
        break;
      case 'B':
        moveTo(x_, y_ + n);
        break;
      case 'C':
        moveTo(x_ + n, y_);
        break;
      case 'D':
        moveTo(x_ - n, y_);
        break;
      case 'J':
        if (p[0] != 0) return unknownAt(b, start, i);
        erase(x_, y_, width_, height_);
        break;
      case 'K':
        if (p[0] != 0) return unknownAt(b, start, i);
        erase(x_, y_, width_, y_);
        break;
      case 'X':
        erase(x_, y_, std::min(x_ + n - 1, width_), y_);
        break;
      case 'm':
        if (!pen(p)) return unknownAt(b, start, i);
        break;
      default:
        return unknownAt(b, start, i);
    }
    return i + 1;
  }

  size_t unknownAt(std::string_view b, size_t start, size_t final) {
    note(b.substr(start - 2, final - start + 3));
    return final + 1;
  }

  void note(std::string_view bytes) {
    if (!unknown_.empty()) return;
    for (char ch : bytes) unknown_ += ch == 0x1b ? std::string("ESC") : std::string(1, ch);
  }

  // The PC palette orders its colours blue-green-red, SGR red-green-blue.
  static int pcColour(int ansi) {
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsiToPc[ansi];
  }

  bool pen(const std::vector<int>& params) {
    for (int v : params) {
      if (v == 0) {
        fg_ = bg_ = -1;
      } else if (v >= 30 && v <= 37) {
        fg_ = pcColour(v - 30);
      } else if (v >= 90 && v <= 97) {
        fg_ = pcColour(v - 90) + 8;
      } else if (v >= 40 && v <= 47) {
        bg_ = pcColour(v - 40);
      } else if (v >= 100 && v <= 107) {
        bg_ = pcColour(v - 100) + 8;
      } else {
        return false;
      }
    }
    return true;
  }

  int attr() const { return fg_ < 0 || bg_ < 0 ? -1 : ((bg_ & 7) << 4 | (bg_ & 8) << 4 | fg_); }

  void moveTo(int x, int y) {
    x_ = std::clamp(x, 1, width_);
    y_ = std::clamp(y, 1, height_);
    wrapPending_ = false;
  }

  void lineFeed() {
    wrapPending_ = false;
    if (y_ < height_) {
      ++y_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + width_);
    cells_.resize(cells_.size() + static_cast<size_t>(width_), Cell{" ", attr()});
  }

  void put(std::string ch) {
    if (wrapPending_) {
      x_ = 1;
      lineFeed();
    }
    cells_[index(x_, y_)] = Cell{std::move(ch), attr()};
    if (x_ < width_) {
      ++x_;
    } else {
      wrapPending_ = true;
    }
  }

  // From (x1, y1) on, to (x2, y2), row by row.
  void erase(int x1, int y1, int x2, int y2) {
    for (size_t i = index(x1, y1); i <= index(x2, y2); ++i) cells_[i] = Cell{" ", attr()};
    wrapPending_ = false;
  }

  int width_, height_;
  std::vector<Cell> cells_;
  int x_, y_;
  bool wrapPending_ = false;
  int fg_ = -1, bg_ = -1;
  std::string unknown_;
};

}  // namespace testing_support
