// The seam between the console operations and a real console. The operations
// (WINDOW, CLRSCR, READKEY, ...) change the screen model, which is the truth on
// every platform; a back end only shows the model and reports input. One back
// end per platform (a POSIX terminal, the Windows console), and one for tests.
#pragma once

#include <cstdint>

#include "console/Screen.h"
#include "console/keys/PcKeyboard.h"

namespace console {

// What the next wait for input found.
struct InputEvent {
  enum class Kind : std::uint8_t {
    kKey,      // key: a key with its PC code
    kResized,  // the console's size changed: show the model again
    kResumed,  // continued after a stop: the console may show anything
    kGone,     // the console went away (hang-up, end of input, an I/O error)
    kTimeout,  // nothing before the timeout
  };
  Kind kind = Kind::kTimeout;
  Key key{};
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The console's screen buffer: what WINDOW may use.
  virtual Rect screenSize() = 0;
  // The part of it shown now: the window before the first WINDOW.
  virtual Rect visibleArea() = 0;

  // Puts the model's changed cells on the console (and its cursor, unless
  // the back end leaves that to showCursor), all of one write statement in
  // one output call where the damage allows. The caller then takes the
  // changes. False when the console has gone.
  virtual bool show(const Screen& screen) = 0;
  // Puts the console's cursor where the model has it, where show() left it
  // elsewhere: called where the cursor is seen (a wait for a key, a pause,
  // the end, a failure report), so that it moves once however many write
  // statements come between. False when the console has gone.
  virtual bool showCursor(const Screen& screen) {
    (void)screen;
    return true;
  }
  // The console lost what it showed (after a stop, a resize): the next show()
  // draws every known cell afresh.
  virtual void forget() = 0;

  // Waits up to timeoutMs (negative: for ever) for the next input event.
  virtual InputEvent wait(int timeoutMs) = 0;

  // The normal end: every mode the back end switched on given back; the page
  // stays.
  virtual void finish() = 0;

  // A range failure's report comes next on standard error: every mode given
  // back first; where standard error is this console, the report is written
  // at the cursor in `attr`, which the finish() after the report gives back.
  virtual void prepareFailureReport(std::uint8_t attr) { (void)attr; }
};

}  // namespace console
