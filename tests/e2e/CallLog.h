// What the program under test did where nobody could see it: its write() and tcsetattr() calls
// as the preloaded shim (CallLog.cpp) notes them, and the checks over them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Page.h"

namespace e2e {

// One call the program made, as the preloaded call log notes it (CallLog.cpp).
struct Call {
  std::string kind;  // "write" or "tcsetattr"
  int fd = -1;
  bool terminal = false;  // fd was a device (a terminal, maybe hung up), not a pipe or file
  std::string bytes;      // written, or the termios given
  long long errSize = 0;  // what standard error held when the call was made
};

// The program's write() and tcsetattr() calls in order, noted in a file of its own that goes
// with it.
class CallLog {
 public:
  CallLog()
      : path_(std::filesystem::temp_directory_path() /
              ("velmora-calls-" + std::to_string(getpid()))) {
    std::filesystem::remove(path_);
  }
  ~CallLog() { std::filesystem::remove(path_); }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  void preloadInto(PtyOptions& o) const {
    o.env.emplace_back("LD_PRELOAD", CALL_LOG_LIB);
    o.env.emplace_back("CALL_LOG", path_.string());
    // The sanitizers' runtime wants to be first; the log only wraps two calls.
    o.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
  }

  std::vector<Call> calls() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<Call> calls;
    Call c;
    size_t n = 0;
    while (in >> c.kind >> c.fd >> c.terminal >> n >> c.errSize && in.get() == '\n') {
      c.bytes.assign(n, '\0');
      in.read(c.bytes.data(), static_cast<std::streamsize>(n));
      in.get();
      calls.push_back(c);
    }
    return calls;
  }

 private:
  std::filesystem::path path_;
};

// The program gave the terminal back all it could, as its calls show even where the terminal
// took none of them: the settings it found, last set, and every mode switched off in what it
// wrote to the terminal, the pen reset last. (Its self-pipe's wake-ups may come after that.)
inline ::testing::AssertionResult givenBackInCalls(const std::vector<Call>& calls,
                                                   const termios& before) {
  std::string written;
  const termios* lastSet = nullptr;
  for (const Call& c : calls) {
    if (c.kind == "write" && c.terminal && c.fd != 2) written += c.bytes;
    if (c.kind == "tcsetattr") lastSet = reinterpret_cast<const termios*>(c.bytes.data());
  }
  if (lastSet == nullptr || !sameTermios(*lastSet, before)) {
    return ::testing::AssertionFailure() << "the settings were not given back";
  }
  for (const ModeForms& mode : kModesGivenBack) {
    if (auto back = modeGivenBack(written, mode); !back) return back;
  }
  if (!written.ends_with("\x1b[<1u" + kPenReset)) {
    return ::testing::AssertionFailure() << "written last: " << lastBytes(written);
  }
  return ::testing::AssertionSuccess();
}

// Before the program says why it ends on standard error, it has given the terminal back all it
// could; once the message is there, it touches the terminal no more.
inline ::testing::AssertionResult givenBackBeforeTheMessage(const std::vector<Call>& calls,
                                                            const termios& before) {
  for (const Call& c : calls) {
    if (c.errSize != 0 && c.terminal) {
      return ::testing::AssertionFailure() << c.kind << " on fd " << c.fd << " after the message";
    }
  }
  return givenBackInCalls(calls, before);
}

}  // namespace e2e
