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
};

inline constexpr const char* kPenReset = "\x1b[m";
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
    // win32-input-mode: every key event as the Windows console's key record. A
    // terminal that has it and the kitty protocol on sends records (xterm.js).
    {"\x1b[?9001h", "\x1b[?9001l"},
    // xterm: which modifyOtherKeys level is set (XTQMODKEYS), asked before ours.
    {"\x1b[?4m", "", true},
    // xterm: modified keys as CSI 27;m;k~ (modifyOtherKeys level 2), Alt+key
    // included, so that its Alt-sends-Esc mode (1036) would change no key
    // (tests/data/keys: xterm-mok2.tsv against xterm.tsv). Given back as the
    // level the terminal told; reset where it told none.
    {kModifyOtherKeysOn, "\x1b[>4m"},
    // The device attributes (DA1), which every terminal answers: asked last, its
    // answer follows every other answer, and the exit reads input up to it.
    {"\x1b[c", "", true},
};

}  // namespace console
