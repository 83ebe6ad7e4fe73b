// What a console that is written cell by cell must write after an operation:
// the model's changed cells as few rectangles as can be written whole.
#pragma once

#include <vector>

#include "console/Screen.h"

namespace console {

// The bounding rectangle of the changed cells when every cell in it is the
// program's own; otherwise (some cells in it were never written, and keep
// what the console shows) each row's runs of changed cells. Empty when
// nothing changed.
std::vector<Rect> damagedRects(const Screen& screen);

}  // namespace console
