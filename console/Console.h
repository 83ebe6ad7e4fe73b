// The text-console facility the program writes through: a window on the
// screen, a 16-colour attribute, clearing, output at a cursor, and keys.
// The screen model holds the truth; a back end (the platform's console, or a
// test's) shows it and reports the keys.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "console/Backend.h"
#include "console/PlatformConsole.h"
#include "runtime/WordString.h"

namespace console {

// Opens the platform's console (on POSIX the controlling terminal).
ConsoleError start();
// Runs the console on the given back end: a test's, say.
void start(std::unique_ptr<Backend> backend);
// The end of the run: the console's modes given back; the page stays. Reports
// kGone when the console went away during the run. Its modes were given back
// as soon as that was seen, and every operation since has done nothing:
// READKEY returned 0 and DELAY returned at once. The console says nothing and
// chooses no exit status itself.
ConsoleError finish();

const Screen& screen();

void WINDOW(int x1, int y1, int x2, int y2);
void TEXTBACKGROUND(int colour);
void TEXTCOLOR(int colour);
void CLRSCR();
std::uint8_t READKEY();
void DELAY(std::uint16_t ms);

// One item of a write statement: text or a number, right-justified in a
// field of `width` columns when it is shorter.
struct Field {
  Field(const char* text, int width = 0) : text(text), width(width) {}            // NOLINT
  Field(const rt::WordString& text, int width = 0) : text(text), width(width) {}  // NOLINT
  Field(long number, int width = 0);                                              // NOLINT
  rt::WordString text;
  int width;
};

// One write statement: all its items reach the screen, and the terminal, as
// the statement completes.
void WRITE(std::initializer_list<Field> items);

}  // namespace console
