// The terminal's answers to the program's requests, and the kitty protocol's reports of the keys'
// releases, are the program's to read: none of it is left for the next program, even when both
// keys were typed ahead of the answers or the answers come late over a slow link. Of what is
// typed, only the keys the waits use are read. What the terminal told is what it gets back.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "Page.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kKittyQuery = "\x1b[?u";
const std::string kModifyOtherKeysQuery = "\x1b[?4m";
const std::string kModifyOtherKeysOn = "\x1b[>4;2m";
const std::string kPop = "\x1b[<1u";

// A terminal that speaks the kitty protocol (reporting every event) and sets modifyOtherKeys
// level 1 before the program starts, as xterm's resource may.
PtyOptions answering(PtyOptions o, milliseconds delay = 0ms) {
  o.answers = {{kKittyQuery, "\x1b[?31u"}, {kModifyOtherKeysQuery, "\x1b[>4;1m"}};
  o.answerDelay = delay;
  return o;
}

// An interactive bash with job control on the terminal, reading nothing from files.
PtyOptions interactiveBash() {
  PtyOptions o;
  o.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
  o.env = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}, {"INPUTRC", "/dev/null"}};
  return o;
}

bool screenHas(const PtySession& s, const std::string& text) {
  return s.screenDump().find(text) != std::string::npos;
}

// Every request the program may send, and the mode whose keys need the kitty answer read.
const std::string kRequests[] = {kKittyQuery, kModifyOtherKeysQuery, "\x1b[c", "\x1b[>31u",
                                 kModifyOtherKeysOn};

// The shell has run `echo NEXT` just after the page, and prompts again.
::testing::AssertionResult nextCommandRan(PtySession& s) {
  if (!s.waitUntil([&] { return s.rowText(8) == padded("NEXT", 80); })) {
    return ::testing::AssertionFailure() << s.screenDump();
  }
  if (!s.waitQuiet()) return ::testing::AssertionFailure() << "never quiet";
  if (s.rowText(7) != padded("$ echo NEXT", 80) || s.rowText(9) != padded("$ ", 80)) {
    return ::testing::AssertionFailure() << s.screenDump();
  }
  return windowShows(s, kPageRows, 6);
}

// Pasted as one, ahead of the program: the command, both keys and the next command. Any answer
// would come behind the keys, so nothing is asked; only the two keys are read, and the shell
// runs the next command exactly as typed.
TEST(KeysTypedAhead, NothingIsAskedAndTheNextCommandRuns) {
  PtySession s(answering(interactiveBash(), 100ms));
  ASSERT_TRUE(s.waitUntil([&] { return screenHas(s, "$ "); })) << s.screenDump();
  const size_t mark = s.received().size();
  s.send(kVelmora + "\rxyecho NEXT\r");
  ASSERT_TRUE(nextCommandRan(s));
  for (const std::string& request : kRequests) {
    EXPECT_EQ(s.received().find(request, mark), std::string::npos)
        << ::testing::PrintToString(request);
  }
}

// At the final wait its key and the next command come in one write: the key is read, the command
// left for the shell.
TEST(KeysTypedAhead, OnlyTheFinalKeyIsReadOfOneWrite) {
  PtySession s(interactiveBash());
  ASSERT_TRUE(s.waitUntil([&] { return screenHas(s, "$ "); })) << s.screenDump();
  s.send(kVelmora + "\r");
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[c") != std::string::npos; }));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("x");
  ASSERT_TRUE(pageUp(s));
  s.send("yecho NEXT\r");
  EXPECT_TRUE(nextCommandRan(s));
}

// The keys right after the start, the answers half a second late: the exit reads up to them, so
// none is left for the next program.
TEST(AnswersOwed, HalfASecondLateNoneIsLeft) {
  PtySession s(answering(velmora(), 500ms));
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[c") != std::string::npos; }));
  s.send("x");
  ASSERT_TRUE(pageUp(s));
  s.send("y");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(0)) << describe(st);
  s.deliverAnswers();
  EXPECT_EQ(s.pendingInput(), "");
  EXPECT_TRUE(terminalGivenBack(s));
}

// The program late (each write slowed as on a slow serial line), both keys typed at once and the
// answers queued behind them at 400 ms: the exit comes after the answers' bound, and still reads
// what is already queued, so no answer is left for the shell.
TEST(AnswersOwed, QueuedWhenTheBoundHasPassedAreRead) {
  PtyOptions o = answering(velmora(), 400ms);
  o.env.emplace_back("LD_PRELOAD", SLOW_WRITE_LIB);
  o.env.emplace_back("SLOW_WRITE_MS", "150");
  o.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
  PtySession s(o);
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[c") != std::string::npos; }));
  const auto asked = s.elapsed();
  s.send("xy");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(0)) << describe(st);
  ASSERT_GT(s.elapsed() - asked, 1000ms) << "the program was not late";
  s.deliverAnswers();
  EXPECT_EQ(s.pendingInput(), "");
}

// A terminal that never answers: once the bound from the requests has passed, the exit waits for
// nothing. (It waited 200 ms at every exit before.)
TEST(AnswersOwed, NeverAnsweredTheExitWaitsForNothing) {
  PtySession s(answering(velmora(), 3600s));
  ASSERT_TRUE(runToFinalWait(s));
  ASSERT_TRUE(s.waitUntil([&] { return s.elapsed() > 1500ms; }, 3000ms));
  const auto keyAt = s.elapsed();
  s.send("x");
  ASSERT_TRUE(s.waitUntil([&] { return sameTermios(s.termiosNow(), s.termiosBefore()); }));
  EXPECT_LT(s.elapsed() - keyAt, 200ms);
  EXPECT_TRUE(s.waitExit().exitedWith(0));
}

struct Leave {
  const char* name;
  milliseconds delay;
  void (*leave)(PtySession&);
};
void PrintTo(const Leave& p, std::ostream* os) { *os << p.name; }

class ModifyOtherKeys : public ::testing::TestWithParam<Leave> {};

TEST_P(ModifyOtherKeys, TheLevelToldIsGivenBack) {
  const Leave& p = GetParam();
  PtyOptions o = answering(velmora(), p.delay);
  PtySession s(o);
  p.leave(s);
  s.waitExit();
  const std::string& bytes = s.received();
  // Asked before the program sets its own level.
  const size_t query = bytes.find(kModifyOtherKeysQuery);
  ASSERT_NE(query, std::string::npos) << lastBytes(bytes, 400);
  EXPECT_LT(query, bytes.find(kModifyOtherKeysOn));
  EXPECT_NE(bytes.find("\x1b[>4;1m\x1b[?9001l" + kPop), std::string::npos) << lastBytes(bytes, 64);
  EXPECT_EQ(bytes.find("\x1b[>4m"), std::string::npos) << "reset, not given back";
  EXPECT_TRUE(terminalGivenBack(s));
}

INSTANTIATE_TEST_SUITE_P(Ways, ModifyOtherKeys,
                         ::testing::Values(Leave{"AnsweredAtTheFirstWait", 0ms,
                                                 [](PtySession& s) { ASSERT_TRUE(runToEnd(s)); }},
                                           Leave{"AnsweredAfterBothKeys", 100ms,
                                                 [](PtySession& s) {
                                                   ASSERT_TRUE(s.waitUntil([&] {
                                                     return s.received().find("\x1b[c") !=
                                                            std::string::npos;
                                                   }));
                                                   s.send("ax");
                                                 }},
                                           Leave{"SigtermAtTheFinalWait", 0ms,
                                                 [](PtySession& s) {
                                                   ASSERT_TRUE(runToFinalWait(s));
                                                   s.sendSignal(SIGTERM);
                                                 }}),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kPush = "\x1b[>31u";

// The terminal has the program's kitty flags in force: pushed, and not popped since.
bool flagsInForce(const PtySession& s) {
  const size_t push = s.received().rfind(kPush);
  const size_t pop = s.received().rfind(kPop);
  return push != std::string::npos && (pop == std::string::npos || pop < push);
}

// A key going down or up as a terminal sends it that encodes by the flags in force: under the
// program's (every key as CSI code u, releases reported), else plain text, and nothing for a
// release.
std::string keyEvent(const PtySession& s, char key, bool down) {
  if (!flagsInForce(s)) return down ? std::string(1, key) : "";
  return "\x1b[" + std::to_string(static_cast<unsigned char>(key)) + (down ? "u" : ";1:3u");
}

// Ctrl+Z before the answers: the stop reads them first, so both the stop and the end give back
// the level the terminal told, not a reset.
TEST(ModifyOtherKeysAtAStop, TheLevelToldIsGivenBack) {
  PtyOptions o = answering(velmora(), 100ms);
  o.jobControl = true;
  PtySession s(o);
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[c") != std::string::npos; }));
  ASSERT_TRUE(s.waitUntil([&] { return (s.termiosNow().c_lflag & ICANON) == 0; }));
  s.send("\x1a");
  ASSERT_TRUE(s.waitUntil([&] { return s.stopped(); }));
  s.sendSignal(SIGCONT);
  ASSERT_TRUE(runToEnd(s));
  const std::string& bytes = s.received();
  EXPECT_EQ(bytes.find("\x1b[>4m"), std::string::npos) << "reset, not given back";
  EXPECT_TRUE(bytes.ends_with("\x1b[>4;1m\x1b[?9001l" + kPop + "\x1b[m\x1b[c"))
      << lastBytes(bytes, 64);
  EXPECT_TRUE(terminalGivenBack(s));
}

struct Tap {
  const char* name;
  const char* press;
  const char* release;
  ExitStatus end;
};
void PrintTo(const Tap& p, std::ostream* os) { *os << p.name; }

class LastKeyRelease : public ::testing::TestWithParam<Tap> {};

// The final key is let go while the pop is on its way to the terminal, which still reports the
// release under the program's flags, in whatever form it reports that key: the exit asks for the
// device attributes after the pop and reads up to their answer, so the release is read, not left
// for the next program.
TEST_P(LastKeyRelease, SentBeforeTheTerminalSawThePopIsRead) {
  const Tap& tap = GetParam();
  PtySession s(answering(velmora(), 50ms));
  ASSERT_TRUE(runToFinalWait(s));
  const size_t mark = s.received().size();
  s.send(tap.press);
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find(kPop, mark) != std::string::npos; }));
  s.send(tap.release);
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.kind == tap.end.kind && st.value == tap.end.value) << describe(st);
  s.deliverAnswers();
  EXPECT_EQ(s.pendingInput(), "");
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_TRUE(windowShows(s, kPageRows)) << "the release was echoed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LastKeyRelease,
    ::testing::Values(
        Tap{"FinalKey", "\x1b[121u", "\x1b[121;1:3u", {ExitStatus::Kind::kExited, 0}},
        // xterm.js with the kitty protocol alone: F1 pressed in its legacy form, released in the
        // protocol's.
        Tap{"F1InAnotherForm", "\x1bOP", "\x1b[1;1:3P", {ExitStatus::Kind::kExited, 0}},
        // A modifier held with the key, let go after it.
        Tap{"CtrlUp",
            "\x1b[57442;5u\x1b[1;5A",
            "\x1b[1;5:3A\x1b[57442;133:3u",
            {ExitStatus::Kind::kExited, 0}},
        Tap{"ShiftTab",
            "\x1b[57441;2u\x1b[9;2u",
            "\x1b[9;2:3u\x1b[57441;2:3u",
            {ExitStatus::Kind::kExited, 0}},
        // Ends the program by the signal the program raises for it.
        Tap{"CtrlC", "\x1b[99;5u", "\x1b[99;5:3u", {ExitStatus::Kind::kSignalled, SIGINT}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same with key records (win32-input-mode) from a terminal that answers neither the kitty
// protocol nor modifyOtherKeys: the records themselves tell that the mode is in force.
TEST(LastRecordRelease, SentBeforeTheTerminalSawTheUndoIsRead) {
  PtyOptions o = velmora();
  o.answerDelay = 50ms;
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  const size_t mark = s.received().size();
  s.send("\x1b[89;21;121;1;0;1_");
  ASSERT_TRUE(
      s.waitUntil([&] { return s.received().find("\x1b[?9001l", mark) != std::string::npos; }));
  s.send("\x1b[89;21;121;0;0;1_");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(0)) << describe(st);
  s.deliverAnswers();
  EXPECT_EQ(s.pendingInput(), "");
  EXPECT_TRUE(terminalGivenBack(s));
}

// A key held past the exit is released after the pop, when the terminal reports nothing: the
// program does not wait for it.
TEST(LastKeyHeld, IsNotWaitedFor) {
  PtySession s(answering(velmora()));
  ASSERT_TRUE(runToFinalWait(s));
  const auto pressed = s.elapsed();
  s.send("\x1b[121u");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(0)) << describe(st);
  EXPECT_LT(s.elapsed() - pressed, 2000ms);
  EXPECT_EQ(s.pendingInput(), "");
}

// A typist with rollover, each key held past the next press: `x`, `y`, then the next command at
// once. The exit pops the flags as soon as the final key is read, so the next command's keys,
// typed after the terminal saw the pop, reach the shell as typed.
TEST(RolloverTyping, TheNextCommandRunsAsTyped) {
  PtySession s(answering(interactiveBash()));
  ASSERT_TRUE(s.waitUntil([&] { return screenHas(s, "$ "); })) << s.screenDump();
  s.send(kVelmora + "\r");
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[c") != std::string::npos; }));
  ASSERT_TRUE(waitUntilReadingKeys(s));
  const std::string keys = "xyecho NEXT\r";
  constexpr auto kGap = 80ms;
  constexpr auto kHold = 100ms;
  struct Event {
    milliseconds at;
    char key;
    bool down;
  };
  std::vector<Event> events;
  for (size_t i = 0; i < keys.size(); ++i) {
    events.push_back({kGap * static_cast<int>(i), keys[i], true});
    events.push_back({kGap * static_cast<int>(i) + kHold, keys[i], false});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });
  const auto start = s.elapsed();
  for (const Event& e : events) {
    // The typist's own pace; the output read meanwhile, so that the flags in force are known.
    s.waitUntil([&] { return s.elapsed() - start >= e.at; }, e.at + 1000ms);
    s.send(keyEvent(s, e.key, e.down));
  }
  EXPECT_TRUE(nextCommandRan(s));
}

// A paste arrives between the requests and the answers, behind the final key: the exit reads it
// in blocks up to the answers, dropped, in a few milliseconds of processor time (a byte a read
// took 0.3 s for this much).
TEST(PasteAheadOfTheAnswers, IsReadInBlocksAndDropped) {
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  {
    PtySession s(answering(velmora(), 400ms));
    ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[c") != std::string::npos; }));
    s.send("x");
    ASSERT_TRUE(pageUp(s));
    s.send("y" + std::string(std::size_t{256} * 1024, 'p'));
    const ExitStatus st = s.waitExit();
    ASSERT_TRUE(st.exitedWith(0)) << describe(st);
    s.deliverAnswers();
    EXPECT_EQ(s.pendingInput(), "");
    EXPECT_TRUE(terminalGivenBack(s));
  }
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000L + t.tv_usec / 1000; };
  const long cpu =
      ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
  // Byte by byte it was 654 ms; the sanitizers' build takes about 120 ms.
  EXPECT_LT(cpu, 300) << "ms of processor time";
}

struct Interrupt {
  const char* name;
  void (*interrupt)(PtySession&);
  bool stops;  // the program stops instead of ending
};
void PrintTo(const Interrupt& p, std::ostream* os) { *os << p.name; }

class SignalBeforeTheAnswers : public ::testing::TestWithParam<Interrupt> {};

// A signal's way out just after the start, the answers 100 ms late: it reads them before it gives
// the terminal back, within the bound it keeps, so none is echoed or left for the shell.
TEST_P(SignalBeforeTheAnswers, LeavesNoAnswerBehind) {
  const Interrupt& p = GetParam();
  PtyOptions o = velmora();
  o.answerDelay = 100ms;
  o.jobControl = p.stops;
  PtySession s(o);
  ASSERT_TRUE(s.waitUntil([&] { return s.received().find("\x1b[c") != std::string::npos; }));
  ASSERT_TRUE(s.waitUntil([&] { return (s.termiosNow().c_lflag & ICANON) == 0; }));
  p.interrupt(s);
  if (p.stops) {
    ASSERT_TRUE(s.waitUntil([&] { return s.stopped(); }));
  } else {
    EXPECT_EQ(s.waitExit().kind, ExitStatus::Kind::kSignalled);
  }
  s.deliverAnswers();
  EXPECT_EQ(s.pendingInput(), "");
  EXPECT_TRUE(sameTermios(s.termiosNow(), s.termiosBefore()));
  if (p.stops) s.sendSignal(SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SignalBeforeTheAnswers,
    ::testing::Values(Interrupt{"SigtermByPid", [](PtySession& s) { s.sendSignal(SIGTERM); },
                                false},
                      Interrupt{"SigintByPid", [](PtySession& s) { s.sendSignal(SIGINT); }, false},
                      Interrupt{"CtrlC", [](PtySession& s) { s.send("\x03"); }, false},
                      Interrupt{"CtrlBackslash", [](PtySession& s) { s.send("\x1c"); }, false},
                      Interrupt{"CtrlZ", [](PtySession& s) { s.send("\x1a"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
