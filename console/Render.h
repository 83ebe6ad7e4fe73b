// Turns the screen model's changes into the bytes a terminal needs: cursor
// moves, colours and characters, gathered into one buffer so that each write
// statement reaches the terminal in one write().
#pragma once

#include <string>

#include "console/Screen.h"
#include "console/TerminalCharset.h"

namespace console {

// SGR parameters of an attribute byte: the PC palette orders its colours
// blue-green-red where the terminal orders them red-green-blue.
std::string sgrFor(std::uint8_t attr);

class Renderer {
 public:
  explicit Renderer(const Glyphs& glyphs) : glyphs_(glyphs) {}

  // Appends what brings the terminal up to date with the screen's changes;
  // the caller then calls screen.takeChanges().
  void render(const Screen& screen, std::string& out);

  // The part of the screen the terminal shows now; after a resize it may be
  // less than the model's screen, and nothing is drawn outside it.
  void setVisibleSize(int width, int height) {
    visibleWidth_ = width;
    visibleHeight_ = height;
  }

  // The terminal's pen and cursor are no longer known (another program may
  // have used the terminal): the next render sets both afresh.
  void forget() {
    pen_ = -1;
    cursorX_ = cursorY_ = 0;
  }

 private:
  void moveTo(int x, int y, std::string& out);
  void drawRun(const Screen& screen, int y, int x1, int x2, int lastColumn, std::string& out);

  const Glyphs& glyphs_;
  int pen_ = -1;                   // attribute the terminal draws in; -1 unknown
  int cursorX_ = 0, cursorY_ = 0;  // where the terminal's cursor is; 0 unknown
  int visibleWidth_ = 1 << 15, visibleHeight_ = 1 << 15;
};

}  // namespace console
