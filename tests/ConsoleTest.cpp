// The operations over the back-end seam: keys and events from a scripted back
// end, what the console asks it to show.
#include <gtest/gtest.h>

#include <string>

#include "RegexMatcher.h"
#include "Velmora.h"
#include "console/Console.h"
#include "console/scripted/ScriptedConsole.h"

namespace {

using console::InputEvent;
using Kind = InputEvent::Kind;

// The characters drawn by terminal output: all but the escape sequences (CSI only here).
size_t cellsIn(const std::string& bytes) {
  size_t cells = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      ++cells;
      continue;
    }
    i += 2;
    while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
  }
  return cells;
}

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
    const std::string& page = backend.shown()[i];
    // The cursor home and the pen first, then every cell of the page (2 of them letters).
    EXPECT_TRUE(page.starts_with("\x1b[H\x1b[0;37;47mab ")) << page.substr(0, 24);
    EXPECT_EQ(cellsIn(page), 80u * 25u);
  }
}

TEST(ConsoleSeam, TwoStepKeyAnswersTwoReadsFromOneEvent) {
  console::ScriptedConsole& backend = console::startScripted(80, 25);
  backend.then({Kind::kTimeout, {}}).then({Kind::kKey, console::pc::two(72)});
  EXPECT_EQ(console::READKEY(), 0);
  // The second step is not waited for: the script is empty now.
  EXPECT_EQ(console::READKEY(), 72);
}

TEST(ConsoleSeamDeathTest, GoneEndsWithStatus1AndOneLineAfterGivingTheModesBack) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        console::onConsoleLost(velmora::endConsoleLost);
        console::ScriptedConsole& backend = console::startScripted(80, 25);
        console::READKEY();
        // Not reached: finish() would be counted twice.
        std::exit(backend.finished() == 1 ? 3 : 4);
      },
      testing::ExitedWithCode(1), testing_support::containsRegex("^velmora: [^\n]+\n$"));
}

}  // namespace
