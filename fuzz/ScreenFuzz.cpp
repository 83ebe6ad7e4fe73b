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

#include "console/Screen.h"
#include "console/posix/TerminalCharset.h"
#include "console/terminal/Render.h"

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

// One run: the screen, its renderer, and what the outside of the window looked like.
struct Run {
  Screen& screen;
  console::Renderer& renderer;
  std::vector<Cell>& before;  // the screen as the window was set; empty for the first
  bool written = false;       // cells may have changed since the last look outside the window

  // Applies the operation at data[i]; the number of argument bytes it took.
  std::size_t apply(const std::uint8_t* data, std::size_t size, std::size_t i) {
    const std::uint8_t op = data[i];
    auto arg = [&](std::size_t k) -> int { return i + k < size ? data[i + k] : 0; };
    switch (op >> 5) {
      case 0:  // a window; the arguments may well be out of range
        if (written) check(outsideUnchanged(screen, before));
        written = false;
        if (screen.setWindow(arg(1) % 110 - 2, arg(2) % 45 - 2, arg(3) % 110 - 2,
                             arg(4) % 45 - 2)) {
          snapshot(screen, before);
        }
        return 4;
      case 1:
        screen.textBackground(op & 0x1F);
        return 0;
      case 2:
        screen.textColor(arg(1));
        return 1;
      case 3:
        screen.clearWindow();
        written = true;
        return 0;
      case 4:
        if (op & 1) renderer.setVisibleSize(1 + arg(1) % 100, 1 + arg(2) % 40);
        if (op & 2) renderer.forget();
        if (op & 4) screen.markAllKnownDirty();
        return 2;
      default:  // text, control bytes included
        screen.put(op & 1 ? static_cast<std::uint8_t>(arg(1)) : (op & 2 ? '\r' : '\n'));
        written = true;
        return 1;
    }
  }

  void draw(std::string& out) {
    out.clear();
    renderer.render(screen, out);
    renderer.placeCursor(screen, out);
    screen.takeChanges();
  }
};

constexpr bool isText(std::uint8_t op) { return (op >> 5) >= 5; }
constexpr bool isColour(std::uint8_t op) { return (op >> 5) == 1 || (op >> 5) == 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const console::Glyphs glyphs = console::glyphsFor("UTF-8");
  // Up to 40 by 16: wide and tall enough for every wrap, scroll and gap the
  // renderer handles; a clear repaints the whole window, so larger screens
  // only cost time (64 by 24 ran at a third of the speed, with no more
  // coverage).
  Screen screen(1 + data[0] % 40, 1 + data[1] % 16);
  // A terminal that erases in the pen's background: the erasures are drawn
  // as well as the cells.
  console::Renderer renderer(glyphs, {true, true, true, true});
  // Kept from input to input: their memory is reused, not allocated again.
  static std::vector<Cell> before;
  static std::string out;
  before.clear();
  Run run{screen, renderer, before};
  for (std::size_t i = 2; i < size; ++i) {
    const std::uint8_t op = data[i];
    i += run.apply(data, size, i);
    check(screen.cursorX() >= 1 && screen.cursorX() <= screen.window().width());
    check(screen.cursorY() >= 1 && screen.cursorY() <= screen.window().height());
    const bool textRunGoesOn = isText(op) && i + 1 < size && isText(data[i + 1]);
    if (!textRunGoesOn && !isColour(op)) run.draw(out);
  }
  check(outsideUnchanged(screen, before));
  run.draw(out);
  return 0;
}
