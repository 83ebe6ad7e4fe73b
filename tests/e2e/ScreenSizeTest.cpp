// Terminals too small for the page's window, and a terminal that changes size at the final wait.
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "../support/Scenarios.h"
#include "Page.h"

namespace e2e {
namespace {

TEST(SmallScreen, FortyByTenWrapsTheTitleAndScrollsItsFirstRowAway) {
  scenario::fortyByTenWrapsTheTitleAndScrollsItsFirstRowAway();
}

struct Size {
  const char* name;
  int cols;
  int rows;
};

// Names the case in test listings instead of dumping its fields.
void PrintTo(const Size& p, std::ostream* os) { *os << p.name; }

class AnySize : public ::testing::TestWithParam<Size> {};

TEST_P(AnySize, RunsToTheNormalEndInsideTheScreen) {
  scenario::runsToTheNormalEndInside(GetParam().cols, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnySize,
                         ::testing::Values(Size{"OneCell1x1", 1, 1}, Size{"Tiny2x3", 2, 3},
                                           Size{"Short3x2", 3, 2}, Size{"OneRow120x1", 120, 1},
                                           Size{"OneColumn1x40", 1, 40},
                                           Size{"Narrow10x30", 10, 30},
                                           Size{"OneShort79x24", 79, 24},
                                           Size{"OneRowShort80x24", 80, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// A storm of resize signals that leave the size as it was: nothing on the page changed, so
// nothing is drawn again.
TEST(Resize, SignalsThatLeaveTheSizeDrawNothing) {
  PtySession s(velmora());
  ASSERT_TRUE(runToFinalWait(s));
  const size_t mark = s.received().size();
  for (int i = 0; i < 50; ++i) s.sendSignal(SIGWINCH);
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_EQ(s.received().size(), mark) << lastBytes(s.received(), 64);

  s.resize(60, 20);
  ASSERT_TRUE(s.waitUntil([&] {
    return s.cursor() == kFinalCursor && windowShows(s, pageClippedTo(60), 20, 60);
  })) << s.screenDump();
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

}  // namespace
}  // namespace e2e
