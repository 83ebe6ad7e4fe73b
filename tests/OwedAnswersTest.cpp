// The way out's reading of the answers owed: which bytes end an answer, where a reader may stop,
// and how much of a queue may be read at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/posix/OwedAnswers.h"

namespace console {
namespace {

// The offsets just past each answer's last byte, and whether the bytes end inside a sequence.
struct Scan {
  std::vector<std::size_t> ends;
  bool inSequence;
};
Scan scan(const std::string& bytes) {
  AnswerScanner scanner;
  Scan s{{}, false};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (scanner.take(static_cast<std::uint8_t>(bytes[i]))) s.ends.push_back(i + 1);
  }
  s.inSequence = scanner.inSequence();
  return s;
}

TEST(AnswerScanner, FindsTheDeviceAttributesAnswerAmongWhatComesBefore) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> ends;
    bool inSequence;
  } cases[] = {
      {"alone", "\x1b[?62;22c", {9}, false},
      {"linux_console", "\x1b[?6c", {5}, false},
      {"after_a_paste", "hello\rworld\x1b[?62c", {17}, false},
      {"after_keys_and_answers", "\x1b[121;1:3u\x1b[?31u\x1bOP\x1b[?62c", {25}, false},
      {"two", "\x1b[?62c\x1b[?62c", {6, 12}, false},
      // Not the answer: no marker, another marker, another final, an intermediate.
      {"no_marker", "\x1b[62c", {}, false},
      {"secondary", "\x1b[>1;10;0c", {}, false},
      {"kitty_flags", "\x1b[?31u", {}, false},
      {"intermediate", "\x1b[?62$c", {}, false},
      {"bare", "\x1b[?c", {4}, false},
      // Inside a string its bytes are no answer; the answer after its end is.
      {"osc_bel", "\x1b]2;[?62c\a\x1b[?62c", {16}, false},
      {"osc_st", "\x1b]11;rgb\x1b\\\x1b[?6c", {15}, false},
      // An ESC restarts; CAN cancels.
      {"restarted", "\x1b[?6\x1b[?6c", {9}, false},
      {"cancelled",
       "\x1b[?6\x18"
       "c",
       {},
       false},
      // Where the bytes stop: inside a sequence or not.
      {"torn_key", "\x1b[11", {}, true},
      {"lone_esc", "\x1b", {}, true},
      {"ss3_begun", "\x1bO", {}, true},
      {"ss3_done", "\x1bOP", {}, false},
      {"string_open", "\x1b]11;rgb", {}, true},
      {"alt_key", "\x1bx", {}, false},
      {"text", "abc", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan s = scan(c.bytes);
    EXPECT_EQ(s.ends, c.ends);
    EXPECT_EQ(s.inSequence, c.inSequence);
  }
}

// Each request is awaited for the bound from itself; the terminal that answered once is asked
// again, the one that never answered is not.
TEST(OwedAnswers, EachAnswerIsAwaitedFromItsRequest) {
  OwedAnswers owed;
  EXPECT_FALSE(owed.owing());
  EXPECT_FALSE(owed.answering);
  owed.asked(100);
  EXPECT_TRUE(owed.owing());
  EXPECT_EQ(owed.awaitedUntil(5000), 100 + kAnswerBound);
  // A way out with a shorter bound of its own keeps it.
  EXPECT_EQ(owed.awaitedUntil(300), 300);
  owed.answered();
  EXPECT_FALSE(owed.owing());
  EXPECT_TRUE(owed.answering);
  owed.asked(2000);
  owed.asked(2010);
  owed.answered();
  EXPECT_TRUE(owed.owing());
  EXPECT_EQ(owed.awaitedUntil(9000), 2010 + kAnswerBound);
  owed.giveUp();
  EXPECT_FALSE(owed.owing());
  EXPECT_FALSE(owed.answering);
  // An answer nobody asked for changes no count.
  owed.answered();
  EXPECT_FALSE(owed.owing());
}

// Past the bound, what is queued is read for a while from the first look after it, however late
// that look, and then no more.
TEST(OwedAnswers, PastTheBoundReadWhatIsQueuedAWhile) {
  OwedAnswers owed;
  owed.asked(0);
  EXPECT_TRUE(owed.readsOn(kAnswerBound - 1, 1 << 30));
  const Millis late = kAnswerBound + 5000;
  EXPECT_TRUE(owed.readsOn(late, 1 << 30));
  EXPECT_TRUE(owed.readsOn(late + kQueuedAfterBound - 1, 1 << 30));
  EXPECT_FALSE(owed.readsOn(late + kQueuedAfterBound, 1 << 30));
  // A way out's own bound counts the same way.
  owed.asked(0);
  EXPECT_TRUE(owed.readsOn(100, 200));
  EXPECT_TRUE(owed.readsOn(300, 200));
  EXPECT_FALSE(owed.readsOn(300 + kQueuedAfterBound, 200));
}

// A queue is read in blocks but for its tail, which is read a byte at a time.
TEST(OwedAnswers, ReadsAllButTheQueuesTailAtOnce) {
  EXPECT_EQ(readSize(0, 4096), 1u);
  EXPECT_EQ(readSize(kQueueTail, 4096), 1u);
  EXPECT_EQ(readSize(kQueueTail + 1, 4096), 1u);
  EXPECT_EQ(readSize(kQueueTail + 100, 4096), 100u);
  EXPECT_EQ(readSize(1 << 20, 4096), 4096u);
}

}  // namespace
}  // namespace console
