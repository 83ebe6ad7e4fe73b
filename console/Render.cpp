#include "console/Render.h"

#include <algorithm>
#include <array>

namespace console {
namespace {

// PC colour number (0..7) -> the terminal's colour number.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Redrawing a few unchanged cells is cheaper than a cursor move over them.
constexpr int kGapWorthAMove = 6;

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
  int width = std::min(screen.width(), visibleWidth_);
  int height = std::min(screen.height(), visibleHeight_);
  if (screen.anyDirty()) {
    for (int y = 1; y <= height; ++y) {
      if (!screen.rowDirty(y)) continue;
      int runStart = 0, runEnd = 0;
      for (int x = 1; x <= width; ++x) {
        if (!screen.dirty(x, y)) continue;
        if (runStart != 0 && x - runEnd - 1 >= kGapWorthAMove) {
          drawRun(screen, y, runStart, runEnd, width, out);
          runStart = 0;
        }
        if (runStart == 0) runStart = x;
        runEnd = x;
      }
      if (runStart != 0) drawRun(screen, y, runStart, runEnd, width, out);
    }
  }
  if (screen.cursorMoved() || screen.anyDirty()) {
    int x = std::min(screen.screenCursorX(), width);
    int y = std::min(screen.screenCursorY(), height);
    if (cursorX_ != x || cursorY_ != y) moveTo(x, y, out);
  }
}

void Renderer::drawRun(const Screen& screen, int y, int x1, int x2, int lastColumn,
                       std::string& out) {
  // A gap inside a run is redrawn from the model; an unknown cell there
  // would be painted over, so it splits the run.
  for (int x = x1; x <= x2; ++x) {
    const Cell& cell = screen.at(x, y);
    if (!cell.known) continue;
    if (cursorX_ != x || cursorY_ != y) moveTo(x, y, out);
    if (pen_ != cell.attr) {
      out += sgrFor(cell.attr);
      pen_ = cell.attr;
    }
    const Glyphs::Glyph& g = glyphs_.of[cell.ch];
    out.append(g.bytes, g.size);
    // After the last column terminals hold the cursor in a pending wrap that
    // differs between them: treat its place as unknown.
    cursorX_ = x == lastColumn ? 0 : x + 1;
    if (cursorX_ == 0) cursorY_ = 0;
  }
}

void Renderer::moveTo(int x, int y, std::string& out) {
  out += "\x1b[" + std::to_string(y);
  if (x != 1) out += ";" + std::to_string(x);
  out += "H";
  cursorX_ = x;
  cursorY_ = y;
}

}  // namespace console
