// The thin layer that touches the terminal: the controlling terminal's file
// descriptor, its modes, the signals that must not leave it broken, and
// reads and writes that survive interruptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

enum class TerminalError {
  kNone,
  kNoTerminal,  // no controlling terminal to open
  kGone,        // hang-up, end of file or an I/O error
};

struct TerminalSize {
  int width, height;
};

// Opens /dev/tty and switches it into the program's modes (keys one at a
// time, no echo, no flow control); every mode switched on here registers its
// undo, and one idempotent restore serves every way out.
TerminalError openTerminal();

// Registers a mode written as bytes: `on` is written now and again on every
// resume; `off` is written on every way out, undoes in reverse order of
// registration. Both must be string literals (they are used from signal
// handlers).
void pushByteMode(const char* on, const char* off);

// Undoes every mode in reverse order; safe to call more than once and from a
// signal handler.
void restoreTerminal();

// What happened to the terminal behind the program's back, as told by
// signals: bits of takeTerminalEvents().
enum TerminalEvent {
  kResumed = 1,  // continued after a stop: the modes are back, the screen may not be
  kResized = 2,
};
int takeTerminalEvents();

// Ends the program with status 1 and a line on standard error, the modes
// restored; safe from a signal handler.
[[noreturn]] void exitTerminalGone();

// Screen size from the terminal; 80x25 when it cannot be queried.
TerminalSize terminalSize();

// The terminal's erase character: the byte its Backspace key sends.
std::uint8_t terminalErase();

// The signal a key stands for when the terminal would have raised it from
// the key's byte (Ctrl+C, Ctrl+Z, ...) but reported it as an escape
// sequence instead; 0 for any other key.
int signalForKey(std::uint8_t code);

// Writes all of data, retrying after signals and short writes.
TerminalError writeTerminal(const char* data, std::size_t n);

// Waits up to timeoutMs (negative: for ever) for input and reads what is
// there. Returns the count read, 0 on timeout or interruption by a signal.
// A negative result means the terminal is gone.
long readTerminal(std::uint8_t* buffer, std::size_t size, int timeoutMs);

}  // namespace console
