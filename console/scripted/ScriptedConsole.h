// A console with no terminal behind it, for tests and benchmarks: a screen of
// a given size, input events from a script, and every show() recorded as the
// bytes a UTF-8 terminal would have been sent. Not part of the program.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/Backend.h"
#include "console/CodePage.h"
#include "console/terminal/Render.h"

namespace console {

class ScriptedConsole final : public Backend {
 public:
  ScriptedConsole(int width, int height, TerminalCaps caps = {});

  // Input, in order: bytes as a terminal sends them (decoded as typed on a
  // UTF-8 terminal, any pause after them over), a key, or another event.
  ScriptedConsole& type(std::string_view bytes);
  ScriptedConsole& then(InputEvent event);

  // What the console was asked to do.
  const std::vector<std::string>& shown() const { return shown_; }
  // Every cursor placement that moved the cursor, apart from shown().
  const std::vector<std::string>& cursorMoves() const { return cursorMoves_; }
  int forgotten() const { return forgotten_; }
  int finished() const { return finished_; }

  Rect screenSize() override { return {1, 1, width_, height_}; }
  Rect visibleArea() override { return screenSize(); }
  bool show(const Screen& screen) override;
  bool showCursor(const Screen& screen) override;
  void forget() override;
  // The next scripted event; with none left the console is gone.
  InputEvent wait(int timeoutMs) override;
  void finish() override { ++finished_; }

 private:
  int width_, height_;
  Glyphs glyphs_;
  Renderer renderer_;
  std::deque<InputEvent> script_;
  std::vector<std::string> shown_;
  std::vector<std::string> cursorMoves_;
  int forgotten_ = 0;
  int finished_ = 0;
};

// Starts the console on a new scripted back end with `typed` as its input and
// returns the back end, which the console owns until the next start.
ScriptedConsole& startScripted(int width, int height, std::string_view typed = "");

}  // namespace console
