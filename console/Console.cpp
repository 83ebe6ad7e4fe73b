#include "console/Console.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "console/PlatformConsole.h"
#include "console/Screen.h"
#include "runtime/RangeCheck.h"

namespace console {
namespace {

// The console's one state.
struct State {
  std::optional<Screen> screen;
  std::unique_ptr<Backend> backend;
  int pendingCode = -1;  // second step of a two-step key
  std::terminate_handler previousTerminate = nullptr;
  bool gone = false;  // the console went away: its modes are given back
};

State& state() {
  static State s;
  return s;
}

// The console went away: its modes are given back at once, not when the
// program gets to its end, and nothing is asked of it again.
void lose() {
  State& s = state();
  s.gone = true;
  s.backend->finish();
}

// Sends what the last operation changed, in one output call.
void flush() {
  State& s = state();
  if (!s.gone && !s.backend->show(*s.screen)) lose();
  s.screen->takeChanges();
}

// The cursor is seen from here on (a wait, a pause, the end): in its place.
void settleCursor() {
  State& s = state();
  if (!s.gone && !s.backend->showCursor(*s.screen)) lose();
}

// The console lost what it showed: draw the page again from the model.
void repaint() {
  State& s = state();
  s.backend->forget();
  s.screen->markAllKnownDirty();
  flush();
}

void beforeFailureReport() {
  State& s = state();
  // The report is written at the cursor.
  s.backend->showCursor(*s.screen);
  s.backend->prepareFailureReport(s.screen->attr());
}

void afterFailureReport() { state().backend->finish(); }

// An exception nobody catches ends the program: not with the console left in
// the program's modes.
void onTerminate() {
  State& s = state();
  if (s.backend) s.backend->finish();
  if (s.previousTerminate) s.previousTerminate();
  std::abort();
}

}  // namespace

ConsoleError start() {
  ConsoleError error = ConsoleError::kNone;
  std::unique_ptr<Backend> backend = openPlatformConsole(error);
  if (!backend) return error == ConsoleError::kNone ? ConsoleError::kNoConsole : error;
  start(std::move(backend));
  return ConsoleError::kNone;
}

void start(std::unique_ptr<Backend> backend) {
  State& s = state();
  s.backend = std::move(backend);
  const Rect size = s.backend->screenSize();
  s.screen.emplace(size.width(), size.height());
  // Before the first WINDOW the window is what the console shows.
  if (const Rect visible = s.backend->visibleArea(); visible != size) {
    s.screen->setWindow(visible.x1, visible.y1, visible.x2, visible.y2);
    s.screen->takeChanges();
  }
  s.pendingCode = -1;
  s.gone = false;
  rt::setFailureHooks({beforeFailureReport, afterFailureReport});
  if (std::terminate_handler previous = std::set_terminate(onTerminate); previous != onTerminate) {
    s.previousTerminate = previous;
  }
}

const Screen& screen() { return *state().screen; }

ConsoleError finish() {
  State& s = state();
  if (s.gone) return ConsoleError::kGone;
  // Where the next program's text will start; a console gone by now changes nothing.
  s.backend->showCursor(*s.screen);
  s.backend->finish();
  return ConsoleError::kNone;
}

void WINDOW(int x1, int y1, int x2, int y2) {
  state().screen->setWindow(x1, y1, x2, y2);
  flush();
}

void TEXTBACKGROUND(int colour) { state().screen->textBackground(colour); }

void TEXTCOLOR(int colour) { state().screen->textColor(colour); }

void CLRSCR() {
  state().screen->clearWindow();
  flush();
}

std::uint8_t READKEY() {
  State& s = state();
  if (s.pendingCode >= 0) {
    auto code = static_cast<std::uint8_t>(s.pendingCode);
    s.pendingCode = -1;
    return code;
  }
  for (;;) {
    settleCursor();
    if (s.gone) return 0;
    const InputEvent event = s.backend->wait(-1);
    switch (event.kind) {
      case InputEvent::Kind::kKey:
        if (!event.key.twoStep) return event.key.code;
        s.pendingCode = event.key.code;
        return 0;
      case InputEvent::Kind::kResized:
      case InputEvent::Kind::kResumed:
        repaint();
        break;
      case InputEvent::Kind::kGone:
        lose();
        break;
      case InputEvent::Kind::kTimeout:
        break;
    }
  }
}

void DELAY(std::uint16_t ms) {
  settleCursor();
  if (state().gone) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Field::Field(long number, int width) : text(std::to_string(number)), width(width) {}

void WRITE(std::initializer_list<Field> items) {
  Screen& screen = *state().screen;
  for (const Field& item : items) {
    for (int pad = item.width - item.text.length(); pad > 0; --pad) screen.put(' ');
    std::string_view text = item.text.view();
    screen.put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  flush();
}

}  // namespace console
