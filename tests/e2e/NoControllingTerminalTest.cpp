// Started in a session of its own, as `su user -c velmora` starts it: no controlling terminal,
// but standard input and output are the user's terminal, where the page is drawn. setsid(1) on
// the pty makes that session.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Page.h"

namespace e2e {
namespace {

PtyOptions inANewSession() {
  PtyOptions o;
  o.argv = {"/usr/bin/setsid", "--wait", kVelmora};
  return o;
}

TEST(NoControllingTerminal, DrawsOnTheTerminalOfStandardInputAndOutput) {
  PtySession s(inANewSession());
  ASSERT_TRUE(runToEnd(s));
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_TRUE(terminalGivenBack(s));
}

// The terminal signals its own session's job, not the program: the program raises SIGINT for
// the key itself. setsid reports a child ended by a signal as a failure of its own.
TEST(NoControllingTerminal, CtrlCEndsTheRun) {
  PtyOptions o = inANewSession();
  o.err = PtyOptions::Stream::kDevNull;  // setsid's word on it
  PtySession s(o);
  ASSERT_TRUE(runToFinalWait(s));
  s.send("\x03");
  const ExitStatus st = s.waitExit();
  EXPECT_EQ(st.kind, ExitStatus::Kind::kExited) << describe(st);
  EXPECT_NE(st.value, 0);
  EXPECT_TRUE(terminalGivenBack(s));
}

// Whether the user `uid` may open the device `path` (a child takes that user's identity to try).
bool userCanOpen(uid_t uid, gid_t gid, const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    const bool opened = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
                        open(path.c_str(), O_RDWR | O_NOCTTY) >= 0;
    _exit(opened ? 0 : errno == EACCES ? 1 : 2);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of the program that another user may run: the build tree may sit below a folder only its
// owner enters (root's home, a fresh mktemp -d), which su's user cannot.
class CopyForAnyone {
 public:
  CopyForAnyone() {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "velmora-su-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    dir_ = dir;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::path copy = dir_ / "velmora";
    fs::copy_file(kVelmora, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    path_ = copy.string();
  }
  ~CopyForAnyone() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  CopyForAnyone(const CopyForAnyone&) = delete;
  CopyForAnyone& operator=(const CopyForAnyone&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

// `su user -c velmora` from one's own terminal: su starts the command in a session of its own,
// and the terminal (mode 0620 or 0600, its owner's) cannot be opened again by the other user. The
// page is drawn on the descriptors su handed down.
TEST(NoControllingTerminal, AsAnotherUserOnATerminalThatUserCannotOpen) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and the user nobody, to run the program as another user";
  }
  const CopyForAnyone program;
  ASSERT_FALSE(program.path().empty()) << "no copy of the program for nobody to run";
  PtyOptions o;
  o.argv = {"/bin/su", "-s", "/bin/sh", "nobody", "-c", program.path()};
  PtySession s(o);
  ASSERT_FALSE(userCanOpen(nobody->pw_uid, nobody->pw_gid, s.terminalName()))
      << s.terminalName() << " is nobody's to open";
  ASSERT_TRUE(runToEnd(s)) << s.screenDump();
  EXPECT_TRUE(windowShows(s, kPageRows));
  EXPECT_TRUE(terminalGivenBack(s));
  EXPECT_TRUE(s.waitExit().exitedWith(0));
}

// Only standard input a terminal: nothing to draw on.
TEST(NoControllingTerminal, WithoutBothStreamsOnOneTerminalExitsWithStatus1) {
  PtyOptions o = inANewSession();
  o.out = PtyOptions::Stream::kDevNull;
  PtySession s(o);
  EXPECT_TRUE(s.waitExit().exitedWith(1));
}

}  // namespace
}  // namespace e2e
