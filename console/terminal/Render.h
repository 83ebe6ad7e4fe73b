// Every control sequence the program writes to a terminal for the screen
// model's changes: cursor moves, colours, erasures and characters, gathered
// into one buffer so that each write statement reaches the terminal in one
// write(). The modes it asks for and gives back are in TerminalModes.h.
#pragma once

#include <algorithm>
#include <string>

#include "console/Screen.h"
#include "console/terminal/Glyphs.h"
#include "console/terminal/TerminalCaps.h"

namespace console {

// SGR parameters of an attribute byte: the PC palette orders its colours
// blue-green-red where the terminal orders them red-green-blue.
std::string sgrFor(std::uint8_t attr);

class Renderer {
 public:
  explicit Renderer(const Glyphs& glyphs, TerminalCaps caps = {}) : glyphs_(glyphs), caps_(caps) {}

  // Appends what brings the terminal's cells up to date with the screen's
  // changes; the caller then calls screen.takeChanges(). The cursor is left
  // wherever the drawing ended: it is put in its place only where it is seen.
  void render(const Screen& screen, std::string& out);
  // Appends the move that puts the terminal's cursor where the screen has
  // it, if it is not there: before a wait, a pause or the end.
  void placeCursor(const Screen& screen, std::string& out);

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
  int visibleWidth(const Screen& screen) const { return std::min(screen.width(), visibleWidth_); }
  int visibleHeight(const Screen& screen) const {
    return std::min(screen.height(), visibleHeight_);
  }
  int eraseScreen(const Screen& screen, std::string& out);
  void drawRow(const Screen& screen, int y, int erasedAttr, std::string& out);
  void drawRun(const Screen& screen, int y, int x1, int x2, std::string& out);
  int eraseRun(const Screen& screen, int x, int y, int last, std::string& out);
  void drawCell(const Screen& screen, int x, int y, std::string& out);
  void setPen(int attr, std::string& out);
  void moveTo(const Screen& screen, int x, int y, std::string& out);
  std::string moveAlong(const Screen& screen, int from, int to, int y) const;

  const Glyphs& glyphs_;
  TerminalCaps caps_;
  int pen_ = -1;                   // attribute the terminal draws in; -1 unknown
  int cursorX_ = 0, cursorY_ = 0;  // where the terminal's cursor is; 0 unknown
  int visibleWidth_ = 1 << 15, visibleHeight_ = 1 << 15;
  bool cursorOwed_ = false;  // the screen's cursor moved since it was last placed
};

}  // namespace console
