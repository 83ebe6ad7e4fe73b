#include "console/terminal/Render.h"

#include <algorithm>
#include <array>

namespace console {
namespace {

// PC colour number (0..7) -> the terminal's colour number.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Redrawing a few unchanged cells is cheaper than a cursor move over them.
constexpr int kGapWorthAMove = 6;

// More line feeds than this are never shorter than one cursor position.
constexpr int kMostLineFeeds = 3;

bool blankIn(const Cell& cell, int attr) {
  return cell.known && cell.ch == ' ' && cell.attr == attr;
}

// A control with one count, the count left out where it is 1.
std::string csi(int n, char final) {
  return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final;
}

std::string cursorPosition(int x, int y) {
  std::string s = "\x1b[";
  if (x != 1 || y != 1) s += std::to_string(y);
  if (x != 1) s += ";" + std::to_string(x);
  return s + "H";
}

}  // namespace

std::string sgrFor(std::uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool brightBg = (attr & 0x80) != 0;
  int fgCode = (fg < 8 ? 30 : 90) + kPcToAnsi[static_cast<std::size_t>(fg & 7)];
  int bgCode = (brightBg ? 100 : 40) + kPcToAnsi[static_cast<std::size_t>(bg)];
  // The leading 0 drops whatever else the pen carried (bold, underline...).
  return "\x1b[0;" + std::to_string(fgCode) + ";" + std::to_string(bgCode) + "m";
}

void Renderer::render(const Screen& screen, std::string& out) {
  // Until the program moves the cursor or draws, its place is the terminal's.
  cursorOwed_ = cursorOwed_ || screen.cursorMoved() || screen.anyDirty();
  if (!screen.anyDirty()) return;
  const int erasedAttr = eraseScreen(screen, out);
  for (int y = 1; y <= visibleHeight(screen); ++y) {
    if (screen.rowDirty(y)) drawRow(screen, y, erasedAttr, out);
  }
}

void Renderer::placeCursor(const Screen& screen, std::string& out) {
  if (!cursorOwed_) return;
  cursorOwed_ = false;
  const int x = std::min(screen.screenCursorX(), visibleWidth(screen));
  const int y = std::min(screen.screenCursorY(), visibleHeight(screen));
  if (cursorX_ != x || cursorY_ != y) moveTo(screen, x, y, out);
}

// When every cell the terminal shows is the program's own and is to be drawn
// (a window over the whole screen cleared, a repaint), one erasure in the
// commonest blank's colours leaves only the other cells to draw. Returns the
// attribute erased in, or -1.
int Renderer::eraseScreen(const Screen& screen, std::string& out) {
  if (!caps_.erasesInBackground || !caps_.eraseDown) return -1;
  std::array<int, 256> blanks{};
  for (int y = 1; y <= visibleHeight(screen); ++y) {
    if (!screen.rowDirty(y)) return -1;
    for (int x = 1; x <= visibleWidth(screen); ++x) {
      const Cell& cell = screen.at(x, y);
      if (!cell.known || !screen.dirty(x, y)) return -1;
      if (cell.ch == ' ') ++blanks[cell.attr];
    }
  }
  const auto commonest = std::max_element(blanks.begin(), blanks.end());
  if (*commonest == 0) return -1;
  const int attr = static_cast<int>(commonest - blanks.begin());
  moveTo(screen, 1, 1, out);
  setPen(attr, out);
  out += "\x1b[J";
  return attr;
}

void Renderer::drawRow(const Screen& screen, int y, int erasedAttr, std::string& out) {
  auto wanted = [&](int x) { return screen.dirty(x, y) && !blankIn(screen.at(x, y), erasedAttr); };
  int runStart = 0, runEnd = 0;
  for (int x = 1; x <= visibleWidth(screen); ++x) {
    if (!wanted(x)) continue;
    if (runStart != 0 && x - runEnd - 1 >= kGapWorthAMove) {
      drawRun(screen, y, runStart, runEnd, out);
      runStart = 0;
    }
    if (runStart == 0) runStart = x;
    runEnd = x;
  }
  if (runStart != 0) drawRun(screen, y, runStart, runEnd, out);
}

void Renderer::drawRun(const Screen& screen, int y, int x1, int x2, std::string& out) {
  // A gap inside a run is redrawn from the model; an unknown cell there
  // would be painted over, so it splits the run.
  for (int x = x1; x <= x2; ++x) {
    if (!screen.at(x, y).known) continue;
    if (const int erased = eraseRun(screen, x, y, x2, out); erased > 0) {
      x += erased - 1;
    } else {
      drawCell(screen, x, y, out);
    }
  }
}

// Blanks in one colour from x on, erased where the terminal erases in the
// pen's background and that is shorter than their spaces: to the end of the
// row when the rest of the row is such blanks, else as many cells. Returns
// the cells erased, or 0.
int Renderer::eraseRun(const Screen& screen, int x, int y, int last, std::string& out) {
  const int attr = screen.at(x, y).attr;
  if (!caps_.erasesInBackground || !blankIn(screen.at(x, y), attr)) return 0;
  int end = x;
  while (end < last && blankIn(screen.at(end + 1, y), attr)) ++end;
  int rowEnd = end;
  while (rowEnd < visibleWidth(screen) && blankIn(screen.at(rowEnd + 1, y), attr)) ++rowEnd;
  const int n = end - x + 1;
  std::string erase;
  if (caps_.eraseLine && rowEnd == visibleWidth(screen)) {
    erase = "\x1b[K";
  } else if (caps_.eraseChars) {
    erase = csi(n, 'X');
  }
  // An erasure leaves the cursor where it was: what follows in the run needs
  // a move over the erased cells.
  const std::size_t moveOver = end < last ? csi(n, 'C').size() : 0;
  if (erase.empty() || erase.size() + moveOver >= static_cast<std::size_t>(n)) return 0;
  if (cursorX_ != x || cursorY_ != y) moveTo(screen, x, y, out);
  setPen(attr, out);
  out += erase;
  return n;
}

void Renderer::drawCell(const Screen& screen, int x, int y, std::string& out) {
  const Cell& cell = screen.at(x, y);
  if (cursorX_ != x || cursorY_ != y) moveTo(screen, x, y, out);
  setPen(cell.attr, out);
  const Glyphs::Glyph& g = glyphs_.of[cell.ch];
  out.append(g.bytes, g.size);
  // After the last column terminals hold the cursor in a pending wrap that
  // differs between them: treat its place as unknown.
  const bool lastColumn = x == visibleWidth(screen);
  cursorX_ = lastColumn ? 0 : x + 1;
  cursorY_ = lastColumn ? 0 : y;
}

void Renderer::setPen(int attr, std::string& out) {
  if (pen_ == attr) return;
  out += sgrFor(static_cast<std::uint8_t>(attr));
  pen_ = attr;
}

// The shortest way there: a cursor position, or from where the cursor is a
// move along its row, or line feeds down to the row (a line feed keeps the
// column: the terminal sends output as written) and a move along it, from the
// cursor's column or after a carriage return.
void Renderer::moveTo(const Screen& screen, int x, int y, std::string& out) {
  std::string move = cursorPosition(x, y);
  auto consider = [&move](std::string other) {
    if (other.size() < move.size()) move = std::move(other);
  };
  if (cursorY_ == y) consider(moveAlong(screen, cursorX_, x, y));
  if (cursorY_ != 0 && cursorY_ < y && y - cursorY_ <= kMostLineFeeds) {
    const std::string down(static_cast<std::size_t>(y - cursorY_), '\n');
    consider(down + moveAlong(screen, cursorX_, x, y));
    consider("\r" + down + moveAlong(screen, 1, x, y));
  }
  out += move;
  cursorX_ = x;
  cursorY_ = y;
}

// Along a row: back by a cursor move; forward over the cells between by
// writing them again where they are the program's own, in the pen's colours,
// and that is shorter than the cursor move.
std::string Renderer::moveAlong(const Screen& screen, int from, int to, int y) const {
  if (to == from) return {};
  if (to < from) return csi(from - to, 'D');
  std::string forward = csi(to - from, 'C');
  if (to - from >= static_cast<int>(forward.size())) return forward;
  std::string cells;
  for (int x = from; x < to; ++x) {
    const Cell& cell = screen.at(x, y);
    if (!cell.known || cell.attr != pen_) return forward;
    cells.append(glyphs_.of[cell.ch].bytes, glyphs_.of[cell.ch].size);
  }
  return cells.size() < forward.size() ? cells : forward;
}

}  // namespace console
