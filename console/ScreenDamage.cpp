/*
 * Reduces the changed cells to rectangles in two steps: find the box around them, then return it
 * whole if the program wrote every cell in it, or else cut it into one-row runs. It only reads the
 * screen's flags, so it must run before takeChanges() clears them.
 */
#include "console/ScreenDamage.h"

#include <algorithm>

namespace console {
namespace {

Rect boundingBox(const Screen& screen) {
  // Starts inside out so that the first dirty cell sets all four sides; (3,2) and (7,5) give
  // {3,2,7,5}.
  Rect box{screen.width() + 1, screen.height() + 1, 0, 0};
  for (int y = 1; y <= screen.height(); ++y) {
    if (!screen.rowDirty(y)) continue;
    for (int x = 1; x <= screen.width(); ++x) {
      if (!screen.dirty(x, y)) continue;
      box = {std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x), std::max(box.y2, y)};
    }
  }
  return box;
}

bool allKnown(const Screen& screen, const Rect& box) {
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      if (!screen.at(x, y).known) return false;
    }
  }
  return true;
}

std::vector<Rect> dirtyRuns(const Screen& screen, const Rect& box) {
  std::vector<Rect> runs;
  for (int y = box.y1; y <= box.y2; ++y) {
    if (!screen.rowDirty(y)) continue;
    for (int x = box.x1; x <= box.x2; ++x) {
      if (!screen.dirty(x, y)) continue;
      int end = x;
      while (end < box.x2 && screen.dirty(end + 1, y)) ++end;
      runs.push_back({x, y, end, y});
      // Resumes after the run.
      x = end;
    }
  }
  return runs;
}

}  // namespace

std::vector<Rect> damagedRects(const Screen& screen) {
  if (!screen.anyDirty()) return {};
  const Rect box = boundingBox(screen);
  if (allKnown(screen, box)) return {box};
  return dirtyRuns(screen, box);
}

}  // namespace console
