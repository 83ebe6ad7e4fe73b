// What the scenarios both platforms share need of a pseudo console: the session, its options and
// keys.
#pragma once

#include <string>
#include <vector>

#include "Page.h"

namespace e2e {

struct Platform {
  using Session = ConsoleSession;
  using Options = ConsoleOptions;
  using Keys = Records;
  using Key = e2e::Key;  // a named key, for parameterised scenarios

  static Keys firstKey() { return letterA(); }
  static Keys keysOf(const Key& key) { return key.records; }
  static void captureStreams(Options& o) { o.captureStreams = true; }
  // A screen buffer in use before the program started, the cursor at `cursor`.
  static void showPatternFirst(Options& o, Pos cursor) { o.prepare = pattern(cursor); }
  // The program started with no console at all.
  static Options withoutConsole() {
    ConsoleOptions o = velmora();
    o.console = false;
    return o;
  }
  static void resize(Session& s, int cols, int rows) {
    s.resize(static_cast<SHORT>(cols), static_cast<SHORT>(rows));
  }
  static bool inPageColours(const Session& s, int row, int col) {
    return s.cell(row, col).attr == kPageAttr;
  }
  static std::string dump(const Session& s) { return s.screenDump(kWindowRows); }
  // The window's top-left `rows`×`cols` cells show `text`.
  static ::testing::AssertionResult shows(const Session& s, const std::vector<std::string>& text,
                                          int rows = kWindowRows, int cols = kWindowCols) {
    return windowShows(s, text, Window{1, rows, cols});
  }
};

}  // namespace e2e
