// The text-console facility the program writes through: a window on the
// screen, a 16-colour attribute, clearing, output at a cursor, and keys.
// On a POSIX terminal the screen model holds the truth and the controlling
// terminal mirrors it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/WordString.h"

namespace console {

// Opens the console on the controlling terminal. False when there is none.
bool start();
// The normal end: the terminal's modes restored, the pen reset.
void finish();

class Screen;
// A console with no terminal behind it: the screen model alone, its keys
// taken from `typed`. For running the program's logic where there is no
// terminal.
void startWithoutTerminal(int width, int height, std::string_view typed);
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
