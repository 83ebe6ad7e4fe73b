// The kitty keyboard protocol: the program asks for every key event where the terminal offers it,
// hands the terminal its flags back on every way out and around a stop, and waits for keys by the
// events such a terminal sends. Each test types the bytes a terminal speaking the protocol would.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

// Report every key event and the base-layout key (flags 1|2|4|8|16), and give the terminal back
// its previous flags.
const std::string kPush = "\x1b[>31u";
const std::string kPop = "\x1b[<1u";
// The last thing the program writes on any way out: the pop, then the pen reset.
const std::string kFlagsAndPenRestored = kPop + kPenReset;

size_t occurrences(const std::string& bytes, const std::string& what) {
  size_t n = 0;
  for (size_t i = bytes.find(what); i != std::string::npos; i = bytes.find(what, i + 1)) ++n;
  return n;
}

// Where the first CSI sequence that moves the cursor starts.
size_t firstCursorMove(const std::string& bytes) {
  for (size_t i = bytes.find("\x1b["); i != std::string::npos; i = bytes.find("\x1b[", i + 1)) {
    size_t j = i + 2;
    const bool privateMarker = j < bytes.size() && std::strchr("<=>?", bytes[j]) != nullptr;
    while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
    if (!privateMarker && j < bytes.size() && std::strchr("ABCDEFGHadef`", bytes[j]) != nullptr) {
      return i;
    }
  }
  return std::string::npos;
}

// The flags were pushed once, before the cursor was first moved, and popped once, right before
// the final pen reset (after which only a range failure's report may come).
::testing::AssertionResult flagsPushedFirstAndPoppedLast(const std::string& bytes) {
  if (occurrences(bytes, kPush) != 1 || occurrences(bytes, kPop) != 1) {
    return ::testing::AssertionFailure() << occurrences(bytes, kPush) << " pushes and "
                                         << occurrences(bytes, kPop) << " pops, not one each";
  }
  const size_t move = firstCursorMove(bytes);
  if (move == std::string::npos || bytes.find(kPush) > move) {
    return ::testing::AssertionFailure()
           << "the push is not before the first cursor move: "
           << ::testing::PrintToString(bytes.substr(0, move == std::string::npos ? 32 : move + 8));
  }
  // A range failure's report follows the restore, in the page's colours and reset after it.
  const size_t restored = bytes.find(kFlagsAndPenRestored);
  const std::string after =
      restored == std::string::npos ? "" : bytes.substr(restored + kFlagsAndPenRestored.size());
  const bool reportAfter = after.find("Runtime error 201") != std::string::npos &&
                           after.starts_with("\x1b[0;30;47m") && after.ends_with(kPenReset);
  if (restored == std::string::npos || !(after.empty() || reportAfter)) {
    return ::testing::AssertionFailure()
           << "the pop is not just before the final reset; last bytes " << lastBytes(bytes);
  }
  return ::testing::AssertionSuccess();
}

// Nothing of the page has been drawn: the program is still at its first wait.
bool nothingDrawn(const PtySession& s) { return s.rowText(1) == padded("", 80); }

bool endedBy(const ExitStatus& st, const ExitStatus& want) {
  return st.kind == want.kind && st.value == want.value;
}

constexpr ExitStatus exited(int code) { return {ExitStatus::Kind::kExited, code}; }
constexpr ExitStatus killedBy(int sig) { return {ExitStatus::Kind::kSignalled, sig}; }

struct WayOut {
  const char* name;
  bool testrun;                // the test driver with the too-long word, not the program
  void (*leave)(PtySession&);  // from the first wait
  ExitStatus status;
};

// Names the case in test listings instead of dumping its fields.
void PrintTo(const WayOut& p, std::ostream* os) { *os << p.name; }

class KittyFlagsOnTheWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(KittyFlagsOnTheWayOut, PopsTheFlagsItPushed) {
  const WayOut& way = GetParam();
  PtySession s(way.testrun ? testrun({kTooLongWord}) : velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  way.leave(s);
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(endedBy(st, way.status)) << describe(st);
  EXPECT_TRUE(flagsPushedFirstAndPoppedLast(s.received()));
  EXPECT_TRUE(terminalGivenBack(s));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, KittyFlagsOnTheWayOut,
    ::testing::Values(WayOut{"NormalEnd", false,
                             [](PtySession& s) {
                               s.send("a");
                               ASSERT_TRUE(pageUp(s));
                               s.send("x");
                             },
                             exited(0)},
                      WayOut{"RangeFailure", true, [](PtySession& s) { s.send("a"); }, exited(201)},
                      WayOut{"SigtermAtTheFirstWait", false,
                             [](PtySession& s) { s.sendSignal(SIGTERM); }, killedBy(SIGTERM)},
                      WayOut{"SigtermAtTheFinalWait", false,
                             [](PtySession& s) {
                               s.send("a");
                               ASSERT_TRUE(pageUp(s));
                               s.sendSignal(SIGTERM);
                             },
                             killedBy(SIGTERM)},
                      WayOut{"SighupWithTheTerminalStillThere", false,
                             [](PtySession& s) { s.sendSignal(SIGHUP); }, killedBy(SIGHUP)}),
    [](const auto& info) { return std::string(info.param.name); });

struct Events {
  const char* name;
  const char* bytes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Events& p, std::ostream* os) { *os << p.name; }

class KittyNotAKey : public ::testing::TestWithParam<Events> {};

TEST_P(KittyNotAKey, AnswersNeitherWait) {
  const std::string events = GetParam().bytes;
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(events);
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(nothingDrawn(s)) << s.screenDump();

  // A press now is the first key: it brings the page and the final wait still waits.
  s.send("\x1b[97u");
  ASSERT_TRUE(pageUp(s));
  s.send(events);
  ASSERT_TRUE(stillWaiting(s)) << "the events answered the final wait";

  s.send("\x1b[120u");
  const ExitStatus st = s.waitExit();
  EXPECT_TRUE(st.exitedWith(0)) << describe(st);
  EXPECT_TRUE(windowShows(s, kPageRows));
}

INSTANTIATE_TEST_SUITE_P(
    Events, KittyNotAKey,
    ::testing::Values(Events{"ShiftPressedAlone", "\x1b[57441;2u"},
                      Events{"ShiftPressedAndReleased", "\x1b[57441;2u\x1b[57441;1:3u"},
                      Events{"LetterReleased", "\x1b[97;1:3u"},
                      // The answer to the program's question whether the terminal speaks it.
                      Events{"AnswerToTheQuery", "\x1b[?31u"},
                      // Releasing Ctrl+C is not Ctrl+C, nor is it a key.
                      Events{"CtrlCReleased", "\x1b[99;5:3u"},
                      // An arrow counts for both waits when pressed, for none when released.
                      Events{"ArrowReleased", "\x1b[1;1:3A"},
                      // Alt held over keypad 2, 5, 6: the code 256 wraps round to 0, no key.
                      Events{"AltKeypadCodeZero",
                             "\x1b[57443;3u\x1b[57401;3u\x1b[57401;3:3u\x1b[57404;3u"
                             "\x1b[57404;3:3u\x1b[57405;3u\x1b[57405;3:3u\x1b[57443;1:3u"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KittyKeys, AltWithKeypadDigitsIsOneKeyWhenAltIsReleased) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  // Left Alt down, keypad 6 and 5 pressed and released under it: code 65 in the making.
  s.send("\x1b[57443;3u\x1b[57405;3u\x1b[57405;3:3u\x1b[57404;3u\x1b[57404;3:3u");
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(nothingDrawn(s)) << "answered before Alt was released\n" << s.screenDump();

  s.send("\x1b[57443;1:3u");
  ASSERT_TRUE(pageUp(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  // "A" is a one-step key: it answered the first wait only.
  ASSERT_TRUE(stillWaiting(s));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

class KittyCtrlC : public ::testing::TestWithParam<KeyBytes> {};

// Under the protocol the terminal sends Ctrl+C as an event, not as the byte that raises SIGINT:
// the program raises it itself.
TEST_P(KittyCtrlC, EndsTheProgramBySigintWithTheTerminalRestored) {
  PtySession s(velmora());
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(GetParam().bytes);
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(endedBy(st, killedBy(SIGINT))) << describe(st);
  EXPECT_TRUE(nothingDrawn(s)) << "Ctrl+C answered the wait\n" << s.screenDump();
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_TRUE(flagsPushedFirstAndPoppedLast(s.received()));
}

INSTANTIATE_TEST_SUITE_P(Keys, KittyCtrlC,
                         ::testing::Values(KeyBytes{"Plain", "\x1b[99;5u"},
                                           // Caps Lock and Num Lock on: 1 + 4 + 64 + 128.
                                           KeyBytes{"WithLocksOn", "\x1b[99;197u"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Stop {
  const char* name;
  void (*stop)(PtySession&);
};

// Names the case in test listings instead of dumping its fields.
void PrintTo(const Stop& p, std::ostream* os) { *os << p.name; }

class KittySuspend : public ::testing::TestWithParam<Stop> {};

TEST_P(KittySuspend, PopsTheFlagsBeforeStoppingAndPushesThemAgainWithThePage) {
  PtyOptions o = velmora();
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  ASSERT_TRUE(pageUp(s));
  ASSERT_TRUE(stillWaiting(s));

  const size_t beforeStop = s.received().size();
  GetParam().stop(s);
  ASSERT_TRUE(s.waitUntil([&] { return s.stopped(); })) << "never stopped";
  // A stopped program writes nothing: what comes now was written before the stop.
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find(kPop, beforeStop) != std::string::npos; }))
      << "no pop before the stop: " << ::testing::PrintToString(s.received().substr(beforeStop));
  ASSERT_TRUE(s.waitQuiet());
  ASSERT_TRUE(s.stopped());
  const std::string atStop = s.received().substr(beforeStop);
  EXPECT_EQ(occurrences(atStop, kPop), 1u) << ::testing::PrintToString(atStop);
  EXPECT_EQ(atStop.find(kPush), std::string::npos) << ::testing::PrintToString(atStop);
  EXPECT_TRUE(terminalGivenBack(s));

  // The shell has the terminal meanwhile.
  s.showOnScreen("\x1b[0m\x1b[2J\x1b[H[1]+  Stopped                 velmora\r\n$ fg\r\n");
  const size_t beforeContinue = s.received().size();
  s.sendSignal(SIGCONT);
  ASSERT_TRUE(s.waitUntil([&] {
    return s.received().find(kPush, beforeContinue) != std::string::npos && pageDrawn(s) &&
           windowShows(s, kPageRows);
  })) << ::testing::PrintToString(s.received().substr(beforeContinue))
      << "\n"
      << s.screenDump();
  EXPECT_EQ(s.termiosNow().c_lflag & ICANON, 0u) << "keys are read by lines again";
  ASSERT_TRUE(stillWaiting(s));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(s.received().ends_with(kFlagsAndPenRestored)) << lastBytes(s.received());
  EXPECT_TRUE(terminalGivenBack(s));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, KittySuspend,
    ::testing::Values(Stop{"Sigtstp", [](PtySession& s) { s.sendSignal(SIGTSTP); }},
                      // Like Ctrl+C, an event the terminal does not turn into a signal.
                      Stop{"CtrlZ", [](PtySession& s) { s.send("\x1b[122;5u"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the process group is orphaned (the shell that started it has gone, say) the system
// discards the stop: the program carries on at once, in its own modes again.
TEST(KittySuspendRefused, CarriesOnWithItsModesAndTheFlagsPushedAgain) {
  PtySession s(velmora());  // no job control: the group is orphaned
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  ASSERT_TRUE(pageUp(s));
  ASSERT_TRUE(stillWaiting(s));

  const size_t beforeStop = s.received().size();
  s.sendSignal(SIGTSTP);
  ASSERT_TRUE(s.waitUntil([&] {
    const size_t pop = s.received().find(kPop, beforeStop);
    return pop != std::string::npos && s.received().find(kPush, pop) != std::string::npos &&
           (s.termiosNow().c_lflag & ICANON) == 0;
  })) << "after the refused stop: "
      << ::testing::PrintToString(s.received().substr(beforeStop))
      << ((s.termiosNow().c_lflag & ICANON) ? ", keys read by lines" : "");
  ASSERT_TRUE(stillWaiting(s));

  EXPECT_TRUE(finalKeyEndsTheRun(s));
  EXPECT_TRUE(windowShows(s, kPageRows)) << "the key was echoed";
}

}  // namespace
}  // namespace e2e
