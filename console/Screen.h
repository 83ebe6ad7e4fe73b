// The console's state with no I/O: the screen's cells, the window, the text
// attribute and the cursor, changed by the console operations and by text
// output exactly as the window output rules say. The terminal back end
// mirrors what changes here.
#pragma once

#include <cstdint>
#include <vector>

namespace console {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  // False until the program writes the cell: what the terminal showed there
  // before is not ours to know or repaint.
  bool known = false;
  bool operator==(const Cell&) const = default;
};

// Columns x1..x2, rows y1..y2 of the screen, counted from 1.
struct Rect {
  int x1, y1, x2, y2;
  int width() const { return x2 - x1 + 1; }
  int height() const { return y2 - y1 + 1; }
  bool operator==(const Rect&) const = default;
};

class Screen {
 public:
  static constexpr std::uint8_t kDefaultAttr = 0x07;

  Screen(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  const Rect& window() const { return window_; }
  std::uint8_t attr() const { return attr_; }
  // Cursor inside the window, counted from 1.
  int cursorX() const { return cursorX_; }
  int cursorY() const { return cursorY_; }
  // The cursor on the screen, counted from 1.
  int screenCursorX() const { return window_.x1 + cursorX_ - 1; }
  int screenCursorY() const { return window_.y1 + cursorY_ - 1; }
  const Cell& at(int x, int y) const { return cells_[index(x, y)]; }

  // The console operations. Window returns false when the request is refused.
  bool setWindow(int x1, int y1, int x2, int y2);
  void textBackground(int colour);
  void textColor(int colour);
  void clearWindow();
  void put(std::uint8_t byte);
  void put(const std::uint8_t* bytes, std::size_t n);

  // What changed since the last takeChanges(): the back end draws these.
  bool dirty(int x, int y) const { return dirty_[index(x, y)]; }
  // Any cell of row y changed: a draw visits only these rows.
  bool rowDirty(int y) const { return rowDirty_[static_cast<std::size_t>(y - 1)]; }
  bool anyDirty() const { return anyDirty_; }
  bool cursorMoved() const { return cursorMoved_; }
  void takeChanges();
  // Marks every known cell for drawing again, as after the terminal lost it.
  void markAllKnownDirty();

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x - 1);
  }
  void set(int x, int y, Cell cell);
  // The cell at index i becomes `cell`, marked for drawing if that changed it.
  bool change(std::size_t i, Cell cell);
  void markRowDirty(int y);
  void lineFeed();
  void scrollWindow();
  void moveCursor(int x, int y);

  int width_, height_;
  Rect window_;
  std::uint8_t attr_ = kDefaultAttr;
  int cursorX_ = 1, cursorY_ = 1;
  std::vector<Cell> cells_;
  std::vector<std::uint8_t> dirty_;  // bytes, not bits: read and set for every cell drawn
  std::vector<bool> rowDirty_;
  bool anyDirty_ = false;
  bool cursorMoved_ = false;
};

}  // namespace console
