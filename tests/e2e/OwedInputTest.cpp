// The terminal's answers to the program's requests, and the kitty protocol's report of the last
// key's release, are the program's to read: none of it is left for the next program, even when
// both keys were typed ahead of the answers. What the terminal told is what it gets back.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>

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

// Pasted as one: the command and both keys, typed before the terminal has seen the program's
// requests, let alone answered them (the answers take 100 ms, the run a few). The shell then
// runs the next command exactly as typed, and nothing of the answers shows.
TEST(AnswersOwed, NoneReachesTheShellAfterKeysTypedAhead) {
  PtySession s(answering(interactiveBash(), 100ms));
  ASSERT_TRUE(s.waitUntil([&] { return screenHas(s, "$ "); })) << s.screenDump();
  s.send(kVelmora + "\rxy");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(7) == padded("$ ", 80); })) << s.screenDump();
  ASSERT_TRUE(s.waitQuiet(400ms));
  s.send("echo next\r");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(8) == padded("next", 80); })) << s.screenDump();
  EXPECT_TRUE(s.waitQuiet());
  EXPECT_EQ(s.rowText(7), padded("$ echo next", 80)) << s.screenDump();
  EXPECT_EQ(s.rowText(9), padded("$ ", 80)) << s.screenDump();
  EXPECT_TRUE(windowShows(s, kPageRows, 6));
  // The level the terminal told came late, and was given back all the same.
  EXPECT_NE(s.received().find("\x1b[>4;1m\x1b[?9001l" + kPop), std::string::npos)
      << lastBytes(s.received(), 400);
}

struct Leave {
  const char* name;
  const char* typeahead;
  milliseconds delay;
  void (*leave)(PtySession&);
};
void PrintTo(const Leave& p, std::ostream* os) { *os << p.name; }

class ModifyOtherKeys : public ::testing::TestWithParam<Leave> {};

TEST_P(ModifyOtherKeys, TheLevelToldIsGivenBack) {
  const Leave& p = GetParam();
  PtyOptions o = answering(velmora(), p.delay);
  o.typeahead = p.typeahead;
  PtySession s(o);
  p.leave(s);
  s.waitExit();
  const std::string& bytes = s.received();
  // Asked before the program sets its own level.
  const size_t query = bytes.find(kModifyOtherKeysQuery);
  ASSERT_NE(query, std::string::npos) << lastBytes(bytes, 400);
  EXPECT_LT(query, bytes.find(kModifyOtherKeysOn));
  EXPECT_NE(bytes.find("\x1b[>4;1m\x1b[?9001l" + kPop), std::string::npos)
      << lastBytes(bytes, 64);
  EXPECT_EQ(bytes.find("\x1b[>4m"), std::string::npos) << "reset, not given back";
  EXPECT_TRUE(terminalGivenBack(s));
}

INSTANTIATE_TEST_SUITE_P(Ways, ModifyOtherKeys,
                         ::testing::Values(Leave{"AnsweredAtTheFirstWait", "", 0ms,
                                                 [](PtySession& s) { ASSERT_TRUE(runToEnd(s)); }},
                                           Leave{"AnsweredAfterBothKeys", "ax", 100ms,
                                                 [](PtySession&) {}},
                                           Leave{"SigtermAtTheFinalWait", "", 0ms,
                                                 [](PtySession& s) {
                                                   ASSERT_TRUE(runToFinalWait(s));
                                                   s.sendSignal(SIGTERM);
                                                 }}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Tap {
  const char* name;
  const char* press;
  const char* release;
  ExitStatus end;
};
void PrintTo(const Tap& p, std::ostream* os) { *os << p.name; }

class LastKeyRelease : public ::testing::TestWithParam<Tap> {};

// A quick tap: the release comes 40 ms after the press that ended the last wait, and the next
// program's keys after it, sent once the flags are popped. The release is read before the pop;
// the keys after it stay for the next reader.
TEST_P(LastKeyRelease, IsReadBeforeThePopAndWhatFollowsIsLeft) {
  const Tap& tap = GetParam();
  PtySession s(answering(velmora()));
  ASSERT_TRUE(runToFinalWait(s));
  const size_t mark = s.received().size();
  s.send(tap.press);
  usleep(40000);
  s.send(std::string(tap.release) + "ls");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.kind == tap.end.kind && st.value == tap.end.value) << describe(st);
  EXPECT_EQ(s.pendingInput(), "ls");
  EXPECT_NE(s.received().find(kPop, mark), std::string::npos);
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_TRUE(windowShows(s, kPageRows)) << "the release was echoed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LastKeyRelease,
    ::testing::Values(
        Tap{"FinalKey", "\x1b[121u", "\x1b[121;1:3u", {ExitStatus::Kind::kExited, 0}},
        // Ends the program by the signal the program raises for it.
        Tap{"CtrlC", "\x1b[99;5u", "\x1b[99;5:3u", {ExitStatus::Kind::kSignalled, SIGINT}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key held past the bound is released after the pop, when the terminal reports nothing: the
// program does not wait for it longer.
TEST(LastKeyHeld, PastTheBoundIsNotWaitedFor) {
  PtySession s(answering(velmora()));
  ASSERT_TRUE(runToFinalWait(s));
  const auto pressed = s.elapsed();
  s.send("\x1b[121u");
  const ExitStatus st = s.waitExit();
  ASSERT_TRUE(st.exitedWith(0)) << describe(st);
  EXPECT_LT(s.elapsed() - pressed, 2000ms);
  EXPECT_EQ(s.pendingInput(), "");
}

}  // namespace
}  // namespace e2e
