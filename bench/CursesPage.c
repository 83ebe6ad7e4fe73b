/* The page as a conventional C program draws it with curses: the same text in
 * an 80x25 window of black on light grey, between two key presses. A yardstick
 * for the benchmarks, not part of the program: curses reads the terminal's
 * description, optimises its output, and uses the alternate screen, so the
 * page is gone at the exit. */
#include <curses.h>
#include <locale.h>

static const char *const kRows[] = {
    "                                    Velmora",
    " 2.. 3   2-bet\u00fcs(bb)\u2592                    1.. 4   4-bet\u00fcs(abba)\u2592",
    " 3.. 7   5-bet\u00fcs(bakab)\u2592                 6.. 8   3-bet\u00fcs(aba)\u2592",
    " 8..10   3-bet\u00fcs(ada)\u2592                  10..12   3-bet\u00fcs(ara)\u2592",
    "",
    "5=abba k aba d ara ",
};

int main(void) {
  setlocale(LC_ALL, "");
  if (initscr() == NULL) return 1;
  cbreak();
  noecho();
  start_color();
  init_pair(1, COLOR_BLACK, COLOR_WHITE);
  getch();
  /* On a screen smaller than the page the whole screen is the window. */
  WINDOW *page = newwin(25, 80, 0, 0);
  if (page == NULL) page = stdscr;
  wbkgd(page, COLOR_PAIR(1));
  werase(page);
  for (int i = 0; i < (int)(sizeof kRows / sizeof kRows[0]); ++i) mvwaddstr(page, i, 0, kRows[i]);
  wmove(page, 6, 0);
  wrefresh(page);
  wgetch(page);
  endwin();
  return 0;
}
