// What the scenarios both platforms share need of a pty: the session, its options and keys.
#pragma once

#include <string>
#include <vector>

#include "Page.h"

namespace e2e {

struct Platform {
  using Session = PtySession;
  using Options = PtyOptions;
  using Keys = std::string;
  using Key = KeyBytes;  // a named key, for parameterised scenarios

  static Keys firstKey() { return "a"; }
  static Keys keysOf(const Key& key) { return key.bytes; }
  static void captureStreams(Options& o) {
    o.out = PtyOptions::Stream::kFile;
    o.err = PtyOptions::Stream::kFile;
  }
  // A screen in use before the program started, the cursor at `cursor`.
  static void showPatternFirst(Options& o, Pos cursor) {
    o.prefill = patternScreen(o.cols, o.rows, cursor);
  }
  // The program started with no terminal to draw on.
  static Options withoutConsole() {
    PtyOptions o = velmora();
    o.controllingTerminal = false;
    o.in = PtyOptions::Stream::kDevNull;
    captureStreams(o);
    return o;
  }
  static void resize(Session& s, int cols, int rows) { s.resize(cols, rows); }
  static bool inPageColours(const Session& s, int row, int col) {
    const Cell cell = s.cell(row, col);
    return cell.fg == kPageFg && cell.bg == kPageBg;
  }
  static std::string dump(const Session& s) { return s.screenDump(); }
  // The window's top-left `rows`×`cols` cells show `text`.
  static ::testing::AssertionResult shows(const Session& s, const std::vector<std::string>& text,
                                          int rows = kWindowRows, int cols = kWindowCols) {
    return windowShows(s, text, rows, cols);
  }
};

}  // namespace e2e
