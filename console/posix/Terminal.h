// The thin layer that touches the terminal: the controlling terminal's file
// descriptor, its modes and their undo, the signals that must not leave it
// broken, and reads and writes that survive interruptions. POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/ScreenLimits.h"

namespace console {

enum class TerminalError {
  kNone,
  kNoTerminal,  // no controlling terminal to open
  kRefused,     // the terminal would not take the program's modes
  kGone,        // hang-up, end of file or an I/O error
};

struct TerminalSize {
  int width, height;
};

// Keeps descriptors 0-2 for the standard streams, installs the signal
// handlers (unblocking them, whatever mask was inherited), opens /dev/tty (or,
// without a controlling terminal, the one terminal of standard input and output),
// waits to be in the foreground and switches it into the program's modes
// (keys one at a time, no echo, no flow control). Every mode registers its
// undo before it is switched on, and one restore serves every way out.
TerminalError openTerminal();

struct TerminalMode;
// Registers modes written as bytes (the table in terminal/TerminalModes.h), then switches them
// on in one write: `on` is written again on every resume and `off` on every
// way out, undone in reverse order of registration.
void pushByteModes(const TerminalMode* modes, std::size_t n);

// The terminal told what it had before the byte mode switched on by `on`: `off`
// (copied, at most 15 bytes) gives that back from now on.
void setByteModeUndo(const char* on, const char* off);

// The device attributes were asked for (every terminal answers them, after every earlier answer):
// until answerRead() or the answer's bound, every way out reads input up to it first.
void answerAwaited();
// The waits read that answer.
void answerRead();
// The terminal told it takes a mode that changes the keys' forms: a way out that undoes it asks
// the device attributes once more and reads up to that answer, so that what the terminal sent
// before it saw the undo (keys in the program's forms, their releases) is not left behind.
void keyFormsChanged();

// The answer asked for at the start has not been read, and its bound has not passed.
bool answerOwed();
// For the main path's way out, which reads the answer owed before it gives anything back (so that
// the modes are given back as the answers tell): reads what is queued, in blocks but for the
// queue's last few bytes, waiting within the answer's bound; once that has passed with nothing
// queued, the answer is owed no longer. kGone when the terminal is gone.
TerminalError readOwedInput(std::uint8_t* buffer, std::size_t size, std::size_t& count);

// Undoes every mode in reverse order, each marked undone only once it is,
// with signals blocked meanwhile (SIGTTOU too: a restore from the background
// is never stopped half-way): safe to call more than once and from a signal
// handler.
void restoreTerminal();

// What signals told of the terminal, as bits of takeTerminalEvents(). The
// handlers only note them and wake readTerminal(); the main path acts.
enum TerminalEvent {
  kResumed = 1,        // continued: the screen may show anything
  kResized = 2,        // the terminal's size changed
  kStopRequested = 4,  // SIGTSTP, held pending: stopTerminal() carries it out
  kHungUp = 8,         // SIGHUP with the terminal gone
};
int takeTerminalEvents();

// The stop on the main path: the modes given back, the process stopped (or,
// in an orphaned process group, not), the modes entered again.
void stopTerminal();

// After a continue from a stop the program did not carry out (SIGSTOP, say):
// in the foreground again, the modes entered anew, since the shell has put
// its own back meanwhile.
void resumeTerminal();

// Screen size from the terminal, at most kMaxScreenSide each way; 80x25
// when it cannot be queried.
TerminalSize terminalSize();

// The terminal's erase character: the byte its Backspace key sends (nothing before its settings
// are read).
std::optional<std::uint8_t> terminalErase();

// The signal a key stands for when the terminal would have raised it from
// the key's byte (Ctrl+C, Ctrl+Z, ...) but reported it as an escape
// sequence instead; 0 for any other key.
int signalForKey(std::uint8_t code);

// Keys typed or pasted ahead wait in the terminal's input queue.
bool terminalInputWaiting();

// The terminal is a virtual console of the Linux kernel (it answers for its keyboard), whatever
// TERM says.
bool onVirtualConsole();

// Writes all of data, retrying after signals and short writes.
TerminalError writeTerminal(const char* data, std::size_t n);

// Waits up to timeoutMs (negative: for ever) for input or a noted signal and
// reads what input is there into buffer, its length into count: 0 on timeout
// or a signal (see takeTerminalEvents()). kGone when the terminal is gone.
// `midKey`: the bytes read so far end inside a key, so what is queued is read
// before any wait.
TerminalError readTerminal(std::uint8_t* buffer, std::size_t size, int timeoutMs,
                           std::size_t& count, bool midKey = false);

}  // namespace console
