// What the waits cost: a system call or two for each byte they read (a read, and a wait before a
// key's first byte), however the bytes come: keys typed one by one, keys typed ahead in one burst,
// and the terminal's answers to the program's requests.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

struct WaitCalls {
  int calls = 0;
  int bytes = 0;
};

struct Typing {
  const char* name;
  const char* first;  // the first wait's keys
  const char* final;  // the final wait's
};
void PrintTo(const Typing& t, std::ostream* os) { *os << t.name; }

class AtMostTwoCallsAByte : public ::testing::TestWithParam<Typing> {};

TEST_P(AtMostTwoCallsAByte, InTheWaits) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("velmora-wait-calls-" + std::to_string(getpid()));
  PtyOptions o = velmora();
  o.env = {{"LD_PRELOAD", WAIT_CALLS_LIB},
           {"WAIT_CALLS", log.string()},
           {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send(GetParam().first);
  ASSERT_TRUE(pageUp(s));
  s.send(GetParam().final);
  ASSERT_TRUE(s.waitExit().exitedWith(0));
  WaitCalls counted;
  std::ifstream(log) >> counted.calls >> counted.bytes;
  std::filesystem::remove(log);
  // Keys typed ahead past the final key stay for the next program.
  ASSERT_GE(counted.bytes, 2) << "nothing counted";
  EXPECT_LE(counted.calls, 2 * counted.bytes)
      << counted.calls << " calls for " << counted.bytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Keys, AtMostTwoCallsAByte,
                         ::testing::Values(Typing{"OneByteKeys", "a", "b"},
                                           Typing{"Sequences", "\x1b[1;5A", "\x1b[1;5B"},
                                           Typing{"TypedAhead", "\x1b[A\x1b[B\x1b[C\x1b[Dabc",
                                                  "\x1b[1;5B"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
