// The window rules of the screen model, as tables.
#include <gtest/gtest.h>

#include <string>

#include "ConsoleFixture.h"
#include "Rutinok/AltRutinok.h"
#include "console/Screen.h"
#include "console/terminal/Render.h"

namespace {

using console::Screen;
using testing_support::rowBytes;
using testing_support::rowText;

void put(Screen& s, const std::string& text) {
  s.put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

struct WindowCase {
  int x1, y1, x2, y2;
  bool accepted;
};

TEST(ScreenWindow, RefusedRequestsKeepTheWindowAndCursor) {
  const WindowCase cases[] = {
      {1, 1, 80, 25, true},  {1, 1, 100, 30, true},  {5, 3, 5, 3, true},     {10, 1, 9, 25, false},
      {1, 10, 80, 9, false}, {1, 1, 101, 30, false}, {1, 1, 100, 31, false},
  };
  for (const WindowCase& c : cases) {
    Screen s(100, 30);
    s.setWindow(2, 2, 50, 20);
    put(s, "abc");
    bool accepted = s.setWindow(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(accepted, c.accepted) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    if (c.accepted) {
      EXPECT_EQ(s.window(), (console::Rect{c.x1, c.y1, c.x2, c.y2}));
      EXPECT_EQ(s.screenCursorX(), c.x1);
      EXPECT_EQ(s.screenCursorY(), c.y1);
    } else {
      EXPECT_EQ(s.window(), (console::Rect{2, 2, 50, 20}));
      EXPECT_EQ(s.cursorX(), 4);
      EXPECT_EQ(s.cursorY(), 1);
    }
  }
}

TEST(ScreenWindow, TheFirstWindowIsTheWholeScreen) {
  Screen s(79, 24);
  EXPECT_FALSE(s.setWindow(1, 1, 80, 25));
  EXPECT_EQ(s.window(), (console::Rect{1, 1, 79, 24}));
}

TEST(ScreenAttribute, BackgroundAndColourArithmetic) {
  struct Case {
    int start;
    bool background;
    int colour;
    int expected;
  };
  const Case cases[] = {
      {0x07, true, 15, 0x77},     // only the low three bits of a background count
      {0x77, false, 0, 0x70},     // the page: black on light grey
      {0x70, false, 0x8E, 0xFE},  // bit 7 comes from the colour
      {0xFE, true, 1, 0x9E},      // bit 7 and the foreground stay
      {0x9E, false, 0x1F, 0x1F},  // the background stays, bit 7 from the colour
  };
  for (const Case& c : cases) {
    Screen s(80, 25);
    // Reach the start attribute through the operations themselves.
    s.textBackground(c.start >> 4);
    s.textColor(c.start & 0x8F);
    ASSERT_EQ(s.attr(), c.start & 0xFF);
    if (c.background) {
      s.textBackground(c.colour);
    } else {
      s.textColor(c.colour);
    }
    EXPECT_EQ(s.attr(), c.expected) << std::hex << c.start << " " << c.colour;
  }
}

TEST(ScreenOutput, WrapsAtOnceAtTheLastColumn) {
  Screen s(100, 30);
  s.setWindow(11, 5, 20, 8);  // 10 columns, 4 rows
  put(s, "0123456789");
  EXPECT_EQ(s.cursorX(), 1);
  EXPECT_EQ(s.cursorY(), 2);
  put(s, "\r\n");  // an exactly full line then a line end leaves an empty row
  EXPECT_EQ(s.cursorY(), 3);
  EXPECT_EQ(rowBytes(s, 5, 11, 20), "0123456789");
  EXPECT_FALSE(s.at(10, 5).known);
  EXPECT_FALSE(s.at(21, 5).known);
}

TEST(ScreenOutput, CarriageReturnAndLineFeedAreSeparate) {
  Screen s(80, 25);
  put(s, "abc\ndef\rX");
  EXPECT_EQ(rowText(s, 1), "abc");
  // The line feed kept the column; the carriage return went back to column 1.
  EXPECT_EQ(rowBytes(s, 2, 1, 6), "X  def");
  EXPECT_FALSE(s.at(2, 2).known);
  EXPECT_EQ(s.cursorX(), 2);
  EXPECT_EQ(s.cursorY(), 2);
}

TEST(ScreenOutput, ScrollsOnlyTheWindowsRows) {
  Screen s(30, 10);
  put(s, "outside");
  s.setWindow(5, 3, 14, 5);  // 10 columns, 3 rows
  s.textBackground(1);
  s.clearWindow();
  put(s, "row1\r\nrow2\r\nrow3\r\nrow4");
  EXPECT_EQ(rowBytes(s, 3, 5, 14), "row2      ");
  EXPECT_EQ(rowBytes(s, 4, 5, 14), "row3      ");
  EXPECT_EQ(rowBytes(s, 5, 5, 14), "row4      ");
  EXPECT_EQ(s.cursorY(), 3);
  EXPECT_EQ(s.at(14, 5).attr, 0x17);  // the new row in the current attribute
  EXPECT_EQ(rowText(s, 1), "outside");
  EXPECT_FALSE(s.at(4, 3).known);
  EXPECT_FALSE(s.at(15, 5).known);
  // Wrapping at the last column of the last row scrolls at once, too.
  put(s, "  xyz1");
  EXPECT_EQ(rowBytes(s, 4, 5, 14), "row4  xyz1");
  EXPECT_EQ(rowBytes(s, 5, 5, 14), "          ");
  EXPECT_EQ(s.cursorX(), 1);
  EXPECT_EQ(s.cursorY(), 3);
}

// A draw visits only the rows that changed: each changed cell must mark its row, and taking the
// changes must clear every cell of those rows, so nothing is drawn twice or missed.
TEST(ScreenChanges, ChangedCellsMarkTheirRowsAndTakingClearsThem) {
  Screen s(8, 6);
  s.setWindow(2, 2, 5, 4);
  s.takeChanges();
  put(s, "abcdefg");  // rows 2 and 3 of the screen, wrapping at column 5
  for (int y = 1; y <= 6; ++y) EXPECT_EQ(s.rowDirty(y), y == 2 || y == 3) << "row " << y;
  EXPECT_TRUE(s.dirty(5, 2));
  EXPECT_TRUE(s.dirty(4, 3));
  s.takeChanges();
  for (int y = 1; y <= 6; ++y) {
    EXPECT_FALSE(s.rowDirty(y)) << "row " << y;
    for (int x = 1; x <= 8; ++x) EXPECT_FALSE(s.dirty(x, y)) << x << "," << y;
  }
  s.markAllKnownDirty();  // only the rows with cells the program wrote
  for (int y = 1; y <= 6; ++y) EXPECT_EQ(s.rowDirty(y), y == 2 || y == 3) << "row " << y;
}

TEST(ScreenOutput, ClearPaintsTheWindowInTheAttribute) {
  Screen s(100, 30);
  s.setWindow(1, 1, 80, 25);
  s.textBackground(15);
  s.textColor(0);
  put(s, "xx");
  s.clearWindow();
  for (int y = 1; y <= 30; ++y) {
    for (int x = 1; x <= 100; ++x) {
      bool inside = x <= 80 && y <= 25;
      EXPECT_EQ(s.at(x, y).known, inside);
      if (inside) {
        EXPECT_EQ(s.at(x, y).ch, ' ');
        EXPECT_EQ(s.at(x, y).attr, 0x70);
      }
    }
  }
  EXPECT_EQ(s.cursorX(), 1);
  EXPECT_EQ(s.cursorY(), 1);
}

TEST(PageTitle, CentredWithTheOddColumnOnTheRight) {
  struct Case {
    std::string title;
    int firstColumn;  // 0: no title characters
  };
  const Case cases[] = {
      {"Velmora", 37},
      {"Ab", 40},
      {"", 0},
      {std::string(80, 'w'), 1},
  };
  for (const Case& c : cases) {
    console::startScripted(80, 25, "k");
    UJLAP(c.title.c_str(), 0);
    const Screen& s = console::screen();
    std::string row = rowBytes(s, 1);
    std::string expected(80, ' ');
    if (!c.title.empty()) expected.replace(c.firstColumn - 1, c.title.size(), c.title);
    EXPECT_EQ(row, expected) << '"' << c.title << '"';
    // 80 characters wrap, then the line end leaves row 2 empty.
    EXPECT_EQ(s.cursorX(), 1);
    EXPECT_EQ(s.cursorY(), c.title.size() == 80 ? 3 : 2);
    EXPECT_EQ(s.at(80, 25).attr, 0x70);
  }
}

TEST(PageTitle, LongerThanTheFieldIsWrittenWhole) {
  console::startScripted(80, 25, "k");
  std::string title(90, 'a');
  title[89] = 'z';
  UJLAP(title.c_str(), 0);
  const Screen& s = console::screen();
  EXPECT_EQ(rowBytes(s, 1), std::string(80, 'a'));
  EXPECT_EQ(rowText(s, 2), std::string(9, 'a') + "z");
}

TEST(Colours, AttributeToSgr) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x70, "\x1b[0;30;47m"}, {0x07, "\x1b[0;37;40m"}, {0x1E, "\x1b[0;93;44m"},
      {0x4C, "\x1b[0;91;41m"}, {0x36, "\x1b[0;33;46m"}, {0xF0, "\x1b[0;30;107m"},
  };
  for (const Case& c : cases) EXPECT_EQ(console::sgrFor(c.attr), c.sgr) << std::hex << +c.attr;
}

}  // namespace
