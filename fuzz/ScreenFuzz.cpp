// Arbitrary streams of console operations against the screen model. Checked
// after every operation: the cursor is inside the window; before each new window
// and at the end: no cell outside the window has changed since it was set. The
// renderer draws the changes without crashing when the program would: after a
// window, a clear or a run of text, not after a colour change.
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

void snapshot(const Screen& s, std::vector<Cell>& cells) {
  cells.clear();
  for (int y = 1; y <= s.height(); ++y)
    for (int x = 1; x <= s.width(); ++x) cells.push_back(s.at(x, y));
}

bool outsideUnchanged(const Screen& s, const std::vector<Cell>& before) {
  const console::Rect& w = s.window();
  if (before.empty()) return true;  // the first window is the whole screen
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
  // Up to 64 by 24: wide enough for every wrap, scroll and gap the renderer
  // handles; each draw scans the whole screen, so larger only costs time.
  Screen screen(1 + data[0] % 64, 1 + data[1] % 24);
  console::Renderer renderer(glyphs);
  // Kept from input to input: their memory is reused, not allocated again.
  static std::vector<Cell> before;  // the screen as the window was set; none for the first
  static std::string out;
  before.clear();
  const auto draw = [&] {
    out.clear();
    renderer.render(screen, out);
    screen.takeChanges();
  };
  bool written = false;  // cells may have changed since the last look outside the window
  for (std::size_t i = 2; i < size; ++i) {
    std::uint8_t op = data[i];
    auto arg = [&](std::size_t k) -> int { return i + k < size ? data[i + k] : 0; };
    const bool text = (op >> 5) >= 5;
    const bool colour = (op >> 5) == 1 || (op >> 5) == 2;
    switch (op >> 5) {
      case 0:  // a window; the arguments may well be out of range
        if (written) check(outsideUnchanged(screen, before));
        written = false;
        if (screen.setWindow(arg(1) % 110 - 2, arg(2) % 45 - 2, arg(3) % 110 - 2,
                             arg(4) % 45 - 2)) {
          snapshot(screen, before);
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
        written = true;
        break;
      case 4:
        if (op & 1) renderer.setVisibleSize(1 + arg(1) % 100, 1 + arg(2) % 40);
        if (op & 2) renderer.forget();
        if (op & 4) screen.markAllKnownDirty();
        i += 2;
        break;
      default:  // text, control bytes included
        screen.put(op & 1 ? static_cast<std::uint8_t>(arg(1)) : (op & 2 ? '\r' : '\n'));
        written = true;
        i += 1;
    }
    check(screen.cursorX() >= 1 && screen.cursorX() <= screen.window().width());
    check(screen.cursorY() >= 1 && screen.cursorY() <= screen.window().height());
    const bool textRunGoesOn = text && i + 1 < size && (data[i + 1] >> 5) >= 5;
    if (!textRunGoesOn && !colour) draw();
  }
  check(outsideUnchanged(screen, before));
  draw();
  return 0;
}
