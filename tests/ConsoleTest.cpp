// The operations over the back-end seam: keys and events from a scripted back
// end, what the console asks it to show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RegexMatcher.h"
#include "TerminalCells.h"
#include "Velmora.h"
#include "console/Console.h"
#include "console/scripted/ScriptedConsole.h"

namespace {

using console::InputEvent;
using Kind = InputEvent::Kind;
using testing_support::TerminalCells;

TEST(ConsoleSeam, ResizeAndResumeRepaintEveryKnownCellBeforeTheKey) {
  console::ScriptedConsole& backend = console::startScripted(80, 25);
  console::WINDOW(1, 1, 80, 25);
  console::TEXTBACKGROUND(7);
  console::CLRSCR();
  console::WRITE({"ab"});
  backend.then({Kind::kResized, {}}).then({Kind::kResumed, {}}).type("k");
  const size_t before = backend.shown().size();

  EXPECT_EQ(console::READKEY(), 'k');
  ASSERT_EQ(backend.shown().size(), before + 2);
  EXPECT_EQ(backend.forgotten(), 2);
  for (size_t i = before; i < backend.shown().size(); ++i) {
    // The terminal lost what it showed: none of its cells, nor its cursor or pen, is the page's.
    TerminalCells terminal(80, 25, {"?", 0x1e}, 40, 13);
    terminal.feed(backend.shown()[i]);
    ASSERT_EQ(terminal.unknown(), "");
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        const std::string ch = y == 1 && x <= 2 ? std::string(1, "ab"[x - 1]) : " ";
        ASSERT_EQ(terminal.at(x, y), (TerminalCells::Cell{ch, 0x77}))
            << "repaint " << i - before + 1 << ", row " << y << ", column " << x;
      }
    }
  }
}

TEST(ConsoleSeam, TwoStepKeyAnswersTwoReadsFromOneEvent) {
  console::ScriptedConsole& backend = console::startScripted(80, 25);
  backend.then({Kind::kTimeout, {}}).then({Kind::kKey, console::pc::two(72)});
  EXPECT_EQ(console::READKEY(), 0);
  // The second step is not waited for: the script is empty now.
  EXPECT_EQ(console::READKEY(), 72);
}

// A console that goes away gives its modes back at once, asks nothing of the back end again,
// lets the run go on to its end without waiting, and is reported there.
TEST(ConsoleSeam, GoneGivesTheModesBackAtOnceAndIsReportedAtTheEnd) {
  console::ScriptedConsole& backend = console::startScripted(80, 25);
  backend.then({Kind::kGone, {}}).then({Kind::kKey, console::pc::one('x')});
  EXPECT_EQ(console::READKEY(), 0);
  EXPECT_EQ(backend.finished(), 1);
  const auto shown = backend.shown().size();
  const auto moves = backend.cursorMoves().size();
  console::WRITE({"after"});
  const auto before = std::chrono::steady_clock::now();
  console::DELAY(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(console::READKEY(), 0);  // not the scripted 'x': nothing is read again
  EXPECT_EQ(backend.shown().size(), shown);
  EXPECT_EQ(backend.cursorMoves().size(), moves);
  EXPECT_EQ(console::finish(), console::ConsoleError::kGone);
  EXPECT_EQ(backend.finished(), 1);
}

TEST(ConsoleSeamDeathTest, GoneEndsWithStatus1AndOneLineAfterGivingTheModesBack) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        console::ScriptedConsole& backend = console::startScripted(80, 25);
        console::READKEY();
        // Given back when the loss was seen, before the run went on; else a status of the
        // test's own.
        if (backend.finished() != 1) {
          std::fputs("the modes were not given back once when the console went away\n", stderr);
          std::_Exit(4);
        }
        std::exit(velmora::finishRun());
      },
      testing::ExitedWithCode(1), testing_support::containsRegex("^velmora: [^\n]+\n$"));
}

}  // namespace
