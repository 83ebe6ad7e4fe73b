// Arbitrary streams of console operations against the screen model. Checked
// after every operation: the cursor is inside the window, and no cell outside
// the window has changed since the window was set. The renderer draws every
// change without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/Render.h"
#include "console/Screen.h"
#include "console/TerminalCharset.h"

namespace {

using console::Cell;
using console::Screen;

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<Cell> snapshot(const Screen& s) {
  std::vector<Cell> cells;
  for (int y = 1; y <= s.height(); ++y)
    for (int x = 1; x <= s.width(); ++x) cells.push_back(s.at(x, y));
  return cells;
}

bool outsideUnchanged(const Screen& s, const std::vector<Cell>& before) {
  const console::Rect& w = s.window();
  std::size_t i = 0;
  for (int y = 1; y <= s.height(); ++y) {
    for (int x = 1; x <= s.width(); ++x, ++i) {
      bool inside = x >= w.x1 && x <= w.x2 && y >= w.y1 && y <= w.y2;
      if (!inside && !(s.at(x, y) == before[i])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const console::Glyphs glyphs = console::glyphsFor("UTF-8");
  Screen screen(1 + data[0] % 100, 1 + data[1] % 40);
  console::Renderer renderer(glyphs);
  std::vector<Cell> before = snapshot(screen);
  std::string out;
  for (std::size_t i = 2; i < size; ++i) {
    std::uint8_t op = data[i];
    auto arg = [&](std::size_t k) -> int { return i + k < size ? data[i + k] : 0; };
    switch (op >> 5) {
      case 0:  // a window; the arguments may well be out of range
        if (screen.setWindow(arg(1) % 110 - 2, arg(2) % 45 - 2, arg(3) % 110 - 2,
                             arg(4) % 45 - 2)) {
          before = snapshot(screen);
        }
        i += 4;
        break;
      case 1:
        screen.textBackground(op & 0x1F);
        break;
      case 2:
        screen.textColor(arg(1));
        i += 1;
        break;
      case 3:
        screen.clearWindow();
        break;
      case 4:
        if (op & 1) renderer.setVisibleSize(1 + arg(1) % 100, 1 + arg(2) % 40);
        if (op & 2) renderer.forget();
        if (op & 4) screen.markAllKnownDirty();
        i += 2;
        break;
      default:  // text, control bytes included
        screen.put(op & 1 ? static_cast<std::uint8_t>(arg(1)) : (op & 2 ? '\r' : '\n'));
        i += 1;
    }
    check(screen.cursorX() >= 1 && screen.cursorX() <= screen.window().width());
    check(screen.cursorY() >= 1 && screen.cursorY() <= screen.window().height());
    check(outsideUnchanged(screen, before));
    out.clear();
    renderer.render(screen, out);
    screen.takeChanges();
  }
  return 0;
}
