// The rectangles a cell-writing console writes after each operation: one where
// every cell in the changed cells' bounds is the program's own, and never a
// cell the program did not write.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "console/ScreenDamage.h"

namespace console {

static void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}

namespace {

using Rects = std::vector<Rect>;

TEST(ScreenDamage, NothingChangedWritesNothing) {
  Screen s(20, 5);
  EXPECT_EQ(damagedRects(s), Rects{});
  s.clearWindow();
  s.takeChanges();
  s.setWindow(1, 1, 20, 5);  // moves the cursor only
  EXPECT_EQ(damagedRects(s), Rects{});
}

TEST(ScreenDamage, ClearingTheWindowIsTheWindow) {
  Screen s(100, 30);
  s.setWindow(5, 3, 84, 27);
  s.clearWindow();
  EXPECT_EQ(damagedRects(s), (Rects{{5, 3, 84, 27}}));
}

// A write statement on a cleared page: one rectangle, unchanged cells of the
// page inside it included.
TEST(ScreenDamage, WritesOnThePageAreOneRectangle) {
  Screen s(80, 25);
  s.clearWindow();
  s.takeChanges();
  s.put('x');
  s.setWindow(1, 1, 80, 25);
  for (int i = 0; i < 2; ++i) s.put('\n');
  for (int i = 0; i < 4; ++i) s.put(' ');
  s.put('y');
  EXPECT_EQ(damagedRects(s), (Rects{{1, 1, 5, 3}}));
}

// Cells the program never wrote keep what the console shows: only the
// changed runs are written.
TEST(ScreenDamage, CellsNeverWrittenAreLeftOut) {
  Screen s(20, 5);
  s.put('a');
  s.put('b');
  s.setWindow(4, 3, 10, 5);
  s.put('c');
  EXPECT_EQ(damagedRects(s), (Rects{{1, 1, 2, 1}, {4, 3, 4, 3}}));
}

}  // namespace
}  // namespace console
