// The description reader against libtinfo's own reading, over every compiled
// description installed here, and against descriptions that are not ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "console/posix/TermInfo.h"

// Last: the terminfo header defines a macro for every capability name.
#include <curses.h>
#include <term.h>

namespace {

using console::capsOfDescription;
using console::TerminalCaps;

// As libtinfo reads the description of `name`; nullopt where it finds none, and nothing where it
// takes it for none to draw by (a generic or hard-copy terminal).
std::optional<TerminalCaps> libtinfoCaps(const std::string& name) {
  int status = 0;
  if (setupterm(name.c_str(), -1, &status) != OK) {
    if (cur_term != nullptr) del_curterm(cur_term);
    return status >= 0 ? std::optional(TerminalCaps{}) : std::nullopt;
  }
  const auto gives = [](const char* cap, const char* control) {
    const char* s = tigetstr(cap);
    return s != nullptr && s != reinterpret_cast<char*>(-1) && std::string(s) == control;
  };
  TerminalCaps caps;
  caps.erasesInBackground = tigetflag("bce") > 0;
  caps.eraseDown = gives("ed", "\x1b[J");
  caps.eraseLine = gives("el", "\x1b[K");
  caps.eraseChars = gives("ech", "\x1b[%p1%dX");
  del_curterm(cur_term);
  return caps;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string describe(const TerminalCaps& c) {
  return std::string("bce ") + (c.erasesInBackground ? "1" : "0") + " ed " +
         (c.eraseDown ? "1" : "0") + " el " + (c.eraseLine ? "1" : "0") + " ech " +
         (c.eraseChars ? "1" : "0");
}

TEST(TermInfo, ReadsEveryInstalledDescriptionAsLibtinfoDoes) {
  int compared = 0, withBce = 0;
  for (const char* dir : {"/lib/terminfo", "/usr/share/terminfo"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename();
      const std::optional<TerminalCaps> want = libtinfoCaps(name);
      if (!want) continue;
      const TerminalCaps got = capsOfDescription(fileBytes(entry.path()));
      EXPECT_EQ(got, *want) << entry.path() << ": " << describe(got) << ", libtinfo "
                            << describe(*want);
      ++compared;
      withBce += want->erasesInBackground ? 1 : 0;
    }
  }
  // The terminal types the page is measured on come with ncurses-base.
  EXPECT_GT(compared, 10);
  EXPECT_GT(withBce, 0);
}

TEST(TermInfo, TellsNothingOfWhatIsNoDescription) {
  const std::string xterm = fileBytes("/lib/terminfo/x/xterm-256color");
  ASSERT_EQ(capsOfDescription(xterm), (TerminalCaps{true, true, true, true}));
  EXPECT_EQ(capsOfDescription(""), TerminalCaps{});
  // xterm's flags said to be a generic terminal's (the sixth boolean) or a hard-copy one's (the
  // seventh), after the 12-byte header and the names: libtinfo draws by neither.
  const auto booleans =
      12 + static_cast<unsigned char>(xterm[2]) + 256 * static_cast<unsigned char>(xterm[3]);
  for (int flag : {6, 7}) {
    std::string flagged = xterm;
    flagged[booleans + flag] = 1;
    EXPECT_EQ(capsOfDescription(flagged), TerminalCaps{}) << "boolean " << flag;
  }
  EXPECT_EQ(capsOfDescription("#!/bin/sh\necho not a description\n"), TerminalCaps{});
  // Cut short anywhere, it tells nothing rather than read past its end, or, cut in the extended
  // capabilities that follow the standard ones, what the whole description tells.
  int toldNothing = 0;
  for (std::size_t n = 0; n < xterm.size(); n += 7) {
    const TerminalCaps cut = capsOfDescription(xterm.substr(0, n));
    EXPECT_TRUE(cut == TerminalCaps{} || cut == capsOfDescription(xterm)) << n;
    toldNothing += cut == TerminalCaps{} ? 1 : 0;
  }
  EXPECT_GT(toldNothing, 0);
}

// The environment variable set for as long as it lives, then put back.
class Env {
 public:
  Env(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~Env() {
    if (was_) {
      setenv(name_, was_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// A description of xterm-256color that is the dumb terminal's, which erases nothing: where it is
// found first, the caps are all false.
TEST(TermInfo, SearchesTerminfoHomeAndTheListBeforeTheSystem) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("velmora-terminfo-" + std::to_string(getpid()));
  const std::filesystem::path dir = home / ".terminfo";
  std::filesystem::create_directories(dir / "x");
  std::filesystem::copy_file("/lib/terminfo/d/dumb", dir / "x" / "xterm-256color");
  const TerminalCaps system{true, true, true, true};
  const Env term("TERM", "xterm-256color");
  const Env noHome("HOME", std::nullopt);
  const Env noTerminfo("TERMINFO", std::nullopt);
  const Env noDirs("TERMINFO_DIRS", std::nullopt);
  EXPECT_EQ(console::terminalCaps(), system);
  {
    const Env terminfo("TERMINFO", dir.string());
    EXPECT_EQ(console::terminalCaps(), TerminalCaps{}) << "TERMINFO";
  }
  {
    const Env withHome("HOME", home.string());
    EXPECT_EQ(console::terminalCaps(), TerminalCaps{}) << "HOME";
  }
  {
    const Env dirs("TERMINFO_DIRS", dir.string() + ":");
    EXPECT_EQ(console::terminalCaps(), TerminalCaps{}) << "TERMINFO_DIRS";
  }
  {
    // An empty entry is the system's places, in the list's order.
    const Env dirs("TERMINFO_DIRS", ":" + dir.string());
    EXPECT_EQ(console::terminalCaps(), system) << "TERMINFO_DIRS, the system's first";
  }
  {
    // From /etc/terminfo/. this path leads to the system's xterm-256color.
    const Env path("TERM", "../../lib/terminfo/x/xterm-256color");
    EXPECT_EQ(console::terminalCaps(), TerminalCaps{}) << "a path is no name";
  }
  std::filesystem::remove_all(home);
}

}  // namespace
