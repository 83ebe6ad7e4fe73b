// Every control sequence the program writes to a terminal: the screen model's
// changes as cursor moves, colours and characters, gathered into one buffer so
// that each write statement reaches the terminal in one write(); and the
// terminal modes the program asks for and gives back.
#pragma once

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
