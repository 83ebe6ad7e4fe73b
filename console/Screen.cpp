/*
 * Keeps a grid of character cells, a window on it and a cursor counted from the window's corner.
 * Text and clears reach the grid through change(), which flags a cell only when its value differs,
 * and markRowDirty() then raises the row and screen flags. Those flags accumulate until
 * takeChanges() drops them, so a drawer must read them first.
 */
#include "console/Screen.h"

#include <algorithm>
#include <cstddef>

namespace console {

// dirty_ takes its size from cells_, so cells_ must stay declared before it.
Screen::Screen(int width, int height)
    : width_(width),
      height_(height),
      window_{1, 1, width, height},
      cells_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      dirty_(cells_.size(), false),
      rowDirty_(static_cast<std::size_t>(height), false) {}

bool Screen::setWindow(int x1, int y1, int x2, int y2) {
  if (x2 < x1 || y2 < y1 || x2 > width_ || y2 > height_ || x1 < 1 || y1 < 1) return false;
  window_ = {x1, y1, x2, y2};
  moveCursor(1, 1);
  return true;
}

void Screen::textBackground(int colour) {
  // Bit 7 survives and the colour wraps to three bits: 12 * 16 is 0xC0, masked to 0x40, background
  // 4.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour * 16) & 0x70));
}

void Screen::textColor(int colour) {
  // Bit 7 comes from colour here, so a plain colour clears it: 0x97 with colour 14 becomes 0x1E.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x8F));
}

void Screen::clearWindow() {
  const Cell blank{' ', attr_, true};
  for (int y = window_.y1; y <= window_.y2; ++y) {
    bool changed = false;
    const std::size_t first = index(window_.x1, y);
    for (std::size_t i = first; i < first + static_cast<std::size_t>(window_.width()); ++i) {
      // change() stands first because || would skip it once changed is true, leaving the rest of
      // the row uncleared.
      changed = change(i, blank) || changed;
    }
    if (changed) markRowDirty(y);
  }
  moveCursor(1, 1);
}

void Screen::put(std::uint8_t byte) {
  switch (byte) {
    case '\r':
      moveCursor(1, cursorY_);
      return;
    case '\n':
      // The column is kept; only '\r' returns to column 1.
      lineFeed();
      return;
    default:
      set(screenCursorX(), screenCursorY(), {byte, attr_, true});
      // Wrap at once: the next character's place is known without waiting
      // for it.
      if (cursorX_ == window_.width()) {
        moveCursor(1, cursorY_);
        lineFeed();
      } else {
        moveCursor(cursorX_ + 1, cursorY_);
      }
  }
}

void Screen::put(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) put(bytes[i]);
}

void Screen::lineFeed() {
  if (cursorY_ == window_.height()) {
    scrollWindow();
    cursorMoved_ = true;
  } else {
    moveCursor(cursorX_, cursorY_ + 1);
  }
}

void Screen::scrollWindow() {
  // Top to bottom, so each row is read before it is overwritten.
  for (int y = window_.y1; y < window_.y2; ++y) {
    for (int x = window_.x1; x <= window_.x2; ++x) set(x, y, at(x, y + 1));
  }
  for (int x = window_.x1; x <= window_.x2; ++x) set(x, window_.y2, {' ', attr_, true});
}

bool Screen::change(std::size_t i, Cell cell) {
  // known is compared too, so a blank written over a never-written cell still counts as a change.
  if (cells_[i] == cell) return false;
  cells_[i] = cell;
  dirty_[i] = true;
  return true;
}

void Screen::markRowDirty(int y) {
  rowDirty_[static_cast<std::size_t>(y - 1)] = true;
  anyDirty_ = true;
}

void Screen::set(int x, int y, Cell cell) {
  if (change(index(x, y), cell)) markRowDirty(y);
}

void Screen::moveCursor(int x, int y) {
  cursorX_ = x;
  cursorY_ = y;
  cursorMoved_ = true;
}

void Screen::takeChanges() {
  // Only the rows that changed: a write statement touches a row or two of a
  // screen that may be thousands of rows tall.
  for (int y = 1; anyDirty_ && y <= height_; ++y) {
    if (!rowDirty(y)) continue;
    std::fill_n(dirty_.begin() + static_cast<std::ptrdiff_t>(index(1, y)), width_, false);
    rowDirty_[static_cast<std::size_t>(y - 1)] = false;
  }
  anyDirty_ = false;
  cursorMoved_ = false;
}

void Screen::markAllKnownDirty() {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].known) {
      dirty_[i] = true;
      // Row index from zero: at width 80, cell 165 gives 2, the third row.
      rowDirty_[i / static_cast<std::size_t>(width_)] = true;
      anyDirty_ = true;
    }
  }
  // Before anything is drawn the cursor's place is the terminal's own.
  if (anyDirty_) cursorMoved_ = true;
}

}  // namespace console
