// What the renderer may use of a terminal, as the POSIX back end reads it
// from the terminal's description.
#pragma once

namespace console {

// What the terminal's description says of erasing, as plain data. Each is
// true only where the description gives the very control the renderer
// writes; all false for a terminal that is not known, which then gets its
// blank cells painted as spaces.
struct TerminalCaps {
  bool erasesInBackground = false;  // bce: erased cells take the pen's background
  bool eraseDown = false;           // ed, CSI J: from the cursor to the end of the screen
  bool eraseLine = false;           // el, CSI K: from the cursor to the end of its row
  bool eraseChars = false;          // ech, CSI n X: n cells from the cursor
  bool operator==(const TerminalCaps&) const = default;
};

}  // namespace console
