// General routines for full-screen console programs: a new page with a
// title, and waiting for a key.
#pragma once

#include <cstdint>

#include "runtime/WordString.h"

// The line end every line the program writes ends with.
inline constexpr char CRLF[] = "\r\n";

// Waits for one key and discards it.
void BILLREVAR();

// Starts a page: the 80x25 window at the top left, black on light grey, a
// wait (VARAKOZAS tenths of a second; 0 or less: a key), a cleared window and
// CIM centred on its top row.
void UJLAP(rt::WordString CIM, std::int16_t VARAKOZAS);
