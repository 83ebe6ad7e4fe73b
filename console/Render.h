// Every control sequence the program writes to a terminal: the screen model's
// changes as cursor moves, colours, erasures and characters, gathered into one
// buffer so that each write statement reaches the terminal in one write(); and
// the terminal modes the program asks for and gives back.
#pragma once

#include <algorithm>
#include <string>

#include "console/Screen.h"
#include "console/TerminalCharset.h"

namespace console {

// A terminal mode: `on` asks for it, `off` gives back what the terminal had.
// A query is written once at the start and has nothing to undo.
struct TerminalMode {
  const char* on;
  const char* off;
  bool onlyAtStart = false;
};

inline constexpr const char* kPenReset = "\x1b[0m";
inline constexpr const char* kModifyOtherKeysOn = "\x1b[>4;2m";

// In the order they are switched on; given back in reverse on every way out
// and switched on again after a stop. Terminals ignore what they do not know.
inline constexpr TerminalMode kTerminalModes[] = {
    // The pen is the program's: reset it as the last thing written.
    {"", kPenReset},
    // kitty keyboard protocol: every key event (modifiers alone, releases, the
    // keypad) and the base-layout key (flags 1|2|4|8|16), pushed before the
    // first cursor move and popped.
    {"\x1b[>31u", "\x1b[<1u"},
    // Does the terminal speak it? The answer is a reply, never a key.
    {"\x1b[?u", "", true},
    // xterm: Alt sends ESC before the key (mode 1036, saved and restored).
    {"\x1b[?1036s\x1b[?1036h", "\x1b[?1036r"},
    // xterm: which modifyOtherKeys level is set (XTQMODKEYS), asked before ours.
    {"\x1b[?4m", "", true},
    // xterm: modified keys as CSI 27;m;k~ (modifyOtherKeys level 2). Given back
    // as the level the terminal told; reset where it told none.
    {kModifyOtherKeysOn, "\x1b[>4m"},
    // The device attributes (DA1), which every terminal answers: asked last, its
    // answer follows every other answer, and the exit reads input up to it.
    {"\x1b[c", "", true},
};

// SGR parameters of an attribute byte: the PC palette orders its colours
// blue-green-red where the terminal orders them red-green-blue.
std::string sgrFor(std::uint8_t attr);

// What the terminal's description says of erasing, as plain data. Each is
// true only where the description gives the very control the renderer
// writes; all false for a terminal that is not known, which then gets its
// blank cells painted as spaces.
struct TerminalCaps {
  bool erasesInBackground = false;  // bce: erased cells take the pen's background
  bool eraseDown = false;           // ed, CSI J: from the cursor to the end of the screen
  bool eraseLine = false;           // el, CSI K: from the cursor to the end of its row
  bool eraseChars = false;          // ech, CSI n X: n cells from the cursor
  bool operator==(const TerminalCaps&) const = default;
};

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
