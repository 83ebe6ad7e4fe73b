// The terminal modes the program asks for and gives back, as the bytes that
// switch each on and off: plain data, which the terminal layer's restore stack
// keeps and writes.
#pragma once

namespace console {

// A terminal mode: `on` asks for it, `off` gives back what the terminal had.
// A query is written once at the start and has nothing to undo.
struct TerminalMode {
  const char* on;
  const char* off;
  bool onlyAtStart = false;
  // The terminal answers it, or reports keys in a form whose end must then be read: sent only
  // where those answers cannot come behind keys already typed.
  bool answered = false;
  // The Linux console takes it as what it is (elsewhere in its grammar, a request may be a
  // command: CSI ? 4 m sets its mouse pointer's look).
  bool linuxConsoleKnows = false;
};

// What the program found at the start, which decides what it may send.
struct TerminalStart {
  bool inputWaiting;  // keys typed or pasted ahead are queued already
  bool linuxConsole;
};

// The one rule for what of the table is sent: nothing whose answer would arrive behind keys
// already queued (reading for it would eat them, and leaving it would hand it to the shell), and
// to the Linux console only what it knows.
constexpr bool sendMode(const TerminalMode& mode, TerminalStart start) {
  if (start.linuxConsole && !mode.linuxConsoleKnows) return false;
  return !(start.inputWaiting && mode.answered);
}

inline constexpr const char* kPenReset = "\x1b[m";
inline constexpr const char* kModifyOtherKeysOn = "\x1b[>4;2m";
// The device attributes (DA1), which every terminal answers, in order with every other answer.
inline constexpr const char* kDeviceAttributes = "\x1b[c";

// In the order they are switched on; given back in reverse on every way out
// and switched on again after a stop. Terminals ignore what they do not know.
inline constexpr TerminalMode kTerminalModes[] = {
    // The pen is the program's: reset it as the last thing written.
    {.on = "", .off = kPenReset, .linuxConsoleKnows = true},
    // kitty keyboard protocol: every key event (modifiers alone, releases, the
    // keypad) and the base-layout key (flags 1|2|4|8|16), pushed before the
    // first cursor move and popped.
    {.on = "\x1b[>31u", .off = "\x1b[<1u", .answered = true},
    // Does the terminal speak it? The answer is a reply, never a key.
    {.on = "\x1b[?u", .off = "", .onlyAtStart = true, .answered = true},
    // win32-input-mode: every key event as the Windows console's key record. A
    // terminal that has it and the kitty protocol on sends records (xterm.js);
    // what they send before they see its undo is read at the end, as the kitty protocol's keys.
    {.on = "\x1b[?9001h", .off = "\x1b[?9001l", .answered = true},
    // xterm: which modifyOtherKeys level is set (XTQMODKEYS), asked before ours.
    {.on = "\x1b[?4m", .off = "", .onlyAtStart = true, .answered = true},
    // xterm: modified keys as CSI 27;m;k~ (modifyOtherKeys level 2), Alt+key
    // included, so that its Alt-sends-Esc mode (1036) would change no key
    // (tests/data/keys: xterm-mok2.tsv against xterm.tsv). Given back as the
    // level the terminal told; reset where it told none, so only where it was asked.
    {.on = kModifyOtherKeysOn, .off = "\x1b[>4m", .answered = true},
    // The device attributes: asked last, its answer follows every other answer, and every way out
    // reads input up to it.
    {.on = kDeviceAttributes,
     .off = "",
     .onlyAtStart = true,
     .answered = true,
     .linuxConsoleKnows = true},
};

}  // namespace console
