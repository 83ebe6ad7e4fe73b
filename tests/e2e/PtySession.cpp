#include "PtySession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "../support/Utf8.h"
#include "console/keys/KeyDecoder.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Removes every entry for the name and then adds the new one; without a value the variable ends up
// unset. The '=' is checked so that setting LINES leaves a variable such as LINES_MAX alone.
void setVar(std::vector<std::string>& env, const std::string& name,
            const std::optional<std::string>& value) {
  std::erase_if(env, [&](const std::string& entry) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  });
  if (value) env.push_back(name + "=" + *value);
}

std::optional<std::string> getVar(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& entry : env) {
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

// Rounds up, so that 0.3 ms left becomes a wait of 1 ms and not a busy loop of zero waits. A time
// already past gives 0, since poll() would take a negative number as "for ever".
int toMs(Clock::duration d) {
  auto ms = std::chrono::ceil<milliseconds>(d).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60000));
}

using testing_support::appendUtf8;

// A program may name a colour by palette index (SGR 30..37, 90..97, 38;5;n) or by its RGB value;
// both are mapped back to the palette index so that tests can speak of "colour 7".
int paletteIndex(VTermState* state, VTermColor c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return kDefaultColour;
  int indexed = -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    // The first 16 indexes are the answer themselves. A higher one is kept in `indexed` and
    // compared by RGB value: it comes back as 0 to 15 if it looks the same as one of those, and
    // otherwise as itself.
    if (c.indexed.idx < 16) return c.indexed.idx;
    indexed = c.indexed.idx;
    vterm_state_convert_color_to_rgb(state, &c);
  }
  for (int i = 0; i < 16; ++i) {
    VTermColor p;
    vterm_state_get_palette_color(state, i, &p);
    vterm_state_convert_color_to_rgb(state, &p);
    // If two palette entries have the same RGB value, the lower index wins.
    if (p.rgb.red == c.rgb.red && p.rgb.green == c.rgb.green && p.rgb.blue == c.rgb.blue) return i;
  }
  return indexed >= 0 ? indexed : kOtherColour;
}

int tempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/velmora-e2e-XXXXXX";
  // mkostemp writes the chosen name over the X's, hence the writable path.data(). Close-on-exec
  // keeps this descriptor from the program, which gets its own copy through dup2.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) fail("mkostemp");
  unlink(path.c_str());  // nobody else needs the name; the file goes when the fd is closed
  return fd;
}

// Returns only when all the bytes are written or a write fails. A partial write goes on from where
// it stopped; a full queue on a non-blocking descriptor is waited for, up to a second at a time,
// and tried again.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else if (n < 0 && errno != EINTR) {
      fail("write to terminal");
    }
  }
}

// Gives the calling session leader's process group a member whose parent is elsewhere in the
// session, as a shell's job would have, so that the group is not orphaned: a keeper in a group of
// its own and, under it, a member of the leader's group, each killed when its parent dies. Runs
// between fork and exec, so only async-signal-safe calls.
bool keepGroupFromOrphaning() {
  // The caller has already called setsid(), so this pid is also the id of the session and of the
  // leader's group.
  const pid_t leader = getpid();
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t keeper = fork();
  if (keeper < 0) return false;
  if (keeper == 0) {
    const auto holdOnly = [&] {
      // These two processes never exec, so close-on-exec does nothing for them: without this they
      // would keep the terminal and the pipes open.
      for (int fd = 0; fd < 1024; ++fd) {
        if (fd != ready[1]) close(fd);
      }
    };
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then the death signal would never
    // come; a changed parent pid shows that.
    if (getppid() != leader || setpgid(0, 0) != 0) _exit(0);
    const pid_t self = getpid();
    if (fork() == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Joining the leader's group while its parent, the keeper, sits in another group of the same
      // session is what keeps the leader's group from being orphaned.
      if (getppid() != self || setpgid(0, leader) != 0) _exit(0);
      holdOnly();
      // Sent only after setpgid has succeeded, so the leader cannot go on to exec before the group
      // has its second member.
      ssize_t ignored = write(ready[1], "", 1);
      (void)ignored;
      close(ready[1]);
      for (;;) pause();
    }
    holdOnly();
    close(ready[1]);
    for (;;) pause();
  }
  // With its own write end closed, the leader reads end of file instead of blocking if the helpers
  // die before sending the byte; n is then 0 and the result is false.
  close(ready[1]);
  char byte;
  ssize_t n;
  do {
    n = read(ready[0], &byte, 1);
  } while (n < 0 && errno == EINTR);
  close(ready[0]);
  return n == 1;
}

std::string procFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The state letter of /proc/PID/stat, which follows the name in parentheses (itself maybe
// holding ") "); 0 when the process is gone.
char procState(pid_t pid) {
  const std::string line = procFile(pid, "stat");
  const size_t nameEnd = line.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : '\0';
}

// How many times the process has gone to sleep: a wait seen with the same count is still the
// same wait. -1 when not shown.
long long timesSlept(pid_t pid) {
  std::istringstream in(procFile(pid, "status"));
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::atoll(line.c_str() + key.size());
  }
  return -1;
}

// The number of the system call the process sleeps in, or -1 (running, gone, not shown).
long sleepingIn(pid_t pid) {
  if (procState(pid) != 'S') return -1;
  std::istringstream call(procFile(pid, "syscall"));
  long number = -1;
  return call >> number ? number : -1;
}

bool waitsForAChild(pid_t pid) {
  const long call = sleepingIn(pid);
  return call == SYS_wait4 || call == SYS_waitid;
}

// The process's child when it has exactly one, else 0.
pid_t onlyChild(pid_t pid) {
  const std::string dir = std::to_string(pid);
  std::istringstream in(procFile(pid, ("task/" + dir + "/children").c_str()));
  pid_t child = 0;
  pid_t other = 0;
  if (!(in >> child) || in >> other) return 0;
  return child;
}

// Whether the process ignores the signal: the system then discards it unseen.
bool ignores(pid_t pid, int sig) {
  std::istringstream in(procFile(pid, "status"));
  const std::string key = "SigIgn:";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) {
      return (std::strtoull(line.c_str() + key.size(), nullptr, 16) >> (sig - 1) & 1) != 0;
    }
  }
  return false;
}

// The system calls that wait for input, and where each takes its timeout.
enum class Timeout {
  kMillis,    // an int: negative waits for ever
  kPointer,   // a pointer: null waits for ever
  kTerminal,  // none (a read): counts only when it reads the terminal
};
struct InputWait {
  long number;
  int arg;  // which argument holds the timeout, or the descriptor read
  Timeout timeout;
};
constexpr InputWait kInputWaits[] = {
#ifdef SYS_poll
    {SYS_poll, 2, Timeout::kMillis},
#endif
#ifdef SYS_select
    {SYS_select, 4, Timeout::kPointer},
#endif
    {SYS_ppoll, 2, Timeout::kPointer},  {SYS_pselect6, 4, Timeout::kPointer},
    {SYS_read, 0, Timeout::kTerminal},
};

}  // namespace

std::string describe(const ExitStatus& status) {
  switch (status.kind) {
    case ExitStatus::Kind::kExited:
      return "exit status " + std::to_string(status.value);
    case ExitStatus::Kind::kSignalled:
      return std::string("killed by signal ") + strsignal(status.value);
    case ExitStatus::Kind::kTimedOut:
      break;
  }
  return "still running at the deadline";
}

// VELMORA_E2E_TERM has three cases: unset gives xterm, empty means that the program runs with no
// TERM at all, and anything else is used as it is.
std::optional<std::string> defaultTerm() {
  const char* term = std::getenv("VELMORA_E2E_TERM");
  if (term == nullptr) return "xterm";
  if (*term == '\0') return std::nullopt;
  return term;
}

bool erasesInBackground(const std::optional<std::string>& term) {
  // As their terminfo descriptions have it; tmux and screen have no bce there.
  static const char* const kWithBce[] = {"xterm", "xterm-256color", "linux"};
  return term && std::find(std::begin(kWithBce), std::end(kWithBce), *term) != std::end(kWithBce);
}

// Compares field by field, because a memcmp of the whole structure would also compare any padding.
bool sameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

PtySession::PtySession(PtyOptions options)
    : cols_(options.cols),
      rows_(options.rows),
      answers_(options.answers),
      answerDelay_(options.answerDelay) {
  if (options.argv.empty()) throw std::invalid_argument("PtySession: empty argv");

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, options.utf8 ? 1 : 0);
  vterm_output_set_callback(vt_, &PtySession::onEmulatorOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  // Like a real xterm: a program that switched to the alternate screen would lose its page on exit.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  if (!options.prefill.empty())
    vterm_input_write(vt_, options.prefill.data(), options.prefill.size());

  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("grantpt/unlockpt");
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.reportedRows ? options.reportedRows : rows_);
  ws.ws_col = static_cast<unsigned short>(options.reportedCols ? options.reportedCols : cols_);
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
  const char* slaveName = ptsname(master_);
  if (!slaveName) fail("ptsname");
  slaveName_ = slaveName;
  slave_ = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) fail("open pty slave");
  if (tcgetattr(slave_, &termiosBefore_) != 0) fail("tcgetattr");

  using Stream = PtyOptions::Stream;
  if (options.out == Stream::kFile) outFile_ = tempFile();
  if (options.err == Stream::kFile) errFile_ = tempFile();
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) fail("open /dev/null");
  int brokenPipe[2] = {-1, -1};
  if (pipe2(brokenPipe, O_CLOEXEC) != 0) fail("pipe");
  close(brokenPipe[0]);  // the reader has gone before the first write
  auto target = [&](Stream s, int file) {
    if (s == Stream::kTerminal && options.controllingTerminal) return slave_;
    if (s == Stream::kFile && file >= 0) return file;
    if (s == Stream::kBrokenPipe) return brokenPipe[1];
    if (s == Stream::kClosed) return -1;
    return devNull;
  };
  const int fds[3] = {target(options.in, -1), target(options.out, outFile_),
                      target(options.err, errFile_)};

  // Typed before the program starts: the bytes wait in the terminal's input queue.
  writeAll(master_, options.typeahead);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  setVar(env, "LANG", "C.UTF-8");
  setVar(env, "LC_ALL", "C.UTF-8");
  setVar(env, "TERM", defaultTerm());
  setVar(env, "COLUMNS", std::nullopt);
  setVar(env, "LINES", std::nullopt);
  for (const auto& [name, value] : options.env) setVar(env, name, value);
  bce_ = options.bce.value_or(erasesInBackground(getVar(env, "TERM")));
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (auto& a : options.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool ctty = options.controllingTerminal;
  const bool jobControl = ctty && options.jobControl;
  const std::vector<int> ignoredSignals = options.ignoredSignals;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : options.blockedSignals) sigaddset(&blocked, sig);

  started_ = lastOutput_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    if (setsid() < 0) _exit(126);
    if (ctty && ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(126);
    if (jobControl && !keepGroupFromOrphaning()) _exit(126);
    for (int i = 0; i < 3; ++i) {
      if (fds[i] >= 0 && dup2(fds[i], i) < 0) _exit(126);
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i] < 0) close(i);
    }
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    for (int sig : ignoredSignals) sigaction(sig, &ign, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(devNull);
  close(brokenPipe[1]);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
}

PtySession::~PtySession() {
  // A program still running is killed and waited for, so that a failed test leaves neither it nor
  // a zombie behind.
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  for (int fd : {master_, slave_, outFile_, errFile_, pidFd_}) {
    if (fd >= 0) close(fd);
  }
  if (vt_) vterm_free(vt_);
}

void PtySession::onEmulatorOutput(const char* bytes, size_t len, void* self) {
  // Answers to queries (cursor position, device attributes) go back to the program, as a real
  // terminal's would.
  static_cast<PtySession*>(self)->answer(std::string_view(bytes, len));
}

void PtySession::answer(std::string_view bytes) {
  if (answerDelay_ == milliseconds(0)) {
    markInput();
    writeAll(master_, bytes);
  } else {
    pendingAnswers_.push_back({Clock::now() + answerDelay_, std::string(bytes)});
  }
}

void PtySession::sendDueAnswers() {
  while (!pendingAnswers_.empty() && pendingAnswers_.front().due <= Clock::now()) {
    if (master_ >= 0) {
      markInput();
      writeAll(master_, pendingAnswers_.front().bytes);
    }
    pendingAnswers_.pop_front();
  }
}

int PtySession::msToNextAnswer() const {
  return pendingAnswers_.empty() ? 60000 : toMs(pendingAnswers_.front().due - Clock::now());
}

void PtySession::send(std::string_view bytes) {
  markInput();
  writeAll(master_, bytes);
}

void PtySession::deliverAnswers() {
  while (!pendingAnswers_.empty()) {
    std::this_thread::sleep_until(pendingAnswers_.front().due);
    sendDueAnswers();
  }
}

void PtySession::resize(int cols, int rows) {
  markInput();
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
}

void PtySession::stopOutput() {
  // Suspends the terminal's output as Ctrl-S would, so the program's writes block once the buffer
  // is full.
  if (tcflow(slave_, TCOOFF) != 0) fail("tcflow");
}

void PtySession::closeMaster() {
  drain();  // what the program wrote so far is still shown
  markInput();
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtySession::feed(const char* bytes, size_t len) {
  const size_t before = received_.size();
  received_.append(bytes, len);
  // A request may have been split between reads.
  for (const auto& [request, reply] : answers_) {
    // Starts just far enough back for a match to need at least one new byte. With 10 bytes
    // received before and a request of 4, the search starts at 7: a request begun in the last read
    // is found, and one already answered is not found again.
    size_t at = before >= request.size() ? before - request.size() + 1 : 0;
    for (at = received_.find(request, at); at != std::string::npos;
         at = received_.find(request, at + 1)) {
      answer(reply);
    }
  }
  if (bce_) {
    vterm_input_write(vt_, bytes, len);
  } else {
    feedWithoutBce(std::string_view(bytes, len));
  }
  lastOutput_ = Clock::now();
}

// libvterm erases in the pen's background. A terminal without bce erases in its default colours:
// each erasure (ED, EL, ECH) reaches the emulator with the pen reset around it and restored after
// by DECSC/DECRC, which cannot move the cursor since erasures do not.
void PtySession::feedWithoutBce(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    // Text outside a control passes straight through. heldControl_ keeps its content between
    // calls, so a control split over two reads is still handled whole.
    if (heldControl_.empty() && c != '\x1b') {
      shown += c;
      continue;
    }
    if (c == '\x1b' && !heldControl_.empty()) {
      shown += heldControl_;  // an unfinished control, broken off by the next
      heldControl_.clear();
    }
    heldControl_ += c;
    // A lone ESC counts as a possible CSI until its second byte is known. ESC 7 is then passed on
    // at once, while ESC [ 2 J is held until the J; the size check keeps the '[' itself, which
    // lies in the range of final bytes, from ending it.
    const bool csi = heldControl_.size() < 2 || heldControl_[1] == '[';
    const bool done = heldControl_.size() > 2 && c >= 0x40 && c <= 0x7E;
    if (csi && !done) continue;
    // The '?' forms are the selective erasures, which are passed on unchanged.
    const bool erase = csi && (c == 'J' || c == 'K' || c == 'X') && heldControl_[2] != '?';
    // The literals are split because a hex escape takes every hex digit after it: "\x1b7" would be
    // read as one number.
    shown += erase ? "\x1b"
                     "7\x1b[m" +
                         heldControl_ +
                         "\x1b"
                         "8"
                   : heldControl_;
    heldControl_.clear();
  }
  vterm_input_write(vt_, shown.data(), shown.size());
}

void PtySession::drain() {
  sendDueAnswers();
  char buf[65536];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // EAGAIN: nothing more for now
    }
  }
}

void PtySession::reap(int waitFlags) {
  if (reaped_) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, waitFlags);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG the result is 0 while the child still runs, and nothing changes.
  if (r != pid_) return;
  reaped_ = true;
  if (WIFEXITED(st)) {
    status_ = {ExitStatus::Kind::kExited, WEXITSTATUS(st)};
  } else if (WIFSIGNALED(st)) {
    status_ = {ExitStatus::Kind::kSignalled, WTERMSIG(st)};
  }
  // The pidfd of an ended child stays readable and would make every later poll() return at once.
  if (pidFd_ >= 0) close(pidFd_);
  pidFd_ = -1;
}

void PtySession::pumpOnce(int timeoutMs) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
  nfds_t n = 1;
  if (!reaped_) {
    if (pidFd_ >= 0) {
      n = 2;
    } else {
      timeoutMs = std::min(timeoutMs, 5);  // no pidfd: look at the child now and then
    }
  }
  // Wakes no later than the next delayed answer is due, so that drain() sends it on time.
  if (poll(fds, n, std::min(timeoutMs, msToNextAnswer())) < 0 && errno != EINTR) fail("poll");
  drain();
  if (!reaped_) reap(WNOHANG);
  // The child's last writes are read after it has been reaped; the kernel hands over everything
  // it wrote before exit on that read.
  if (reaped_) drain();
}

bool PtySession::waitUntil(const std::function<bool()>& pred, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    drain();
    // Tested after draining and before looking at reaped_, so a program that met the condition and
    // then ended still counts as a success.
    if (pred()) return true;
    if (reaped_) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // A predicate may watch more than the output (the terminal's settings, say): look again now
    // and then even while the program is silent.
    pumpOnce(std::min(toMs(deadline - now), 10));
  }
}

pid_t PtySession::watched() const {
  pid_t pid = pid_;
  if (master_ >= 0) {
    if (const pid_t group = tcgetpgrp(master_); group > 0) pid = group;
  }
  // A script (or setsid) that waits for its one child does nothing until that child ends: what
  // happens next is the child's doing.
  for (pid_t child = 0; waitsForAChild(pid) && (child = onlyChild(pid)) > 0;) pid = child;
  return pid;
}

void PtySession::markInput() {
  if (reaped_) return;
  markedPid_ = watched();
  markedSleeps_ = timesSlept(markedPid_);
}

PtySession::Rest PtySession::atRest() const {
  // An answer still owed will wake the program.
  if (!pendingAnswers_.empty()) return Rest::kNo;
  const pid_t pid = watched();
  const char state = procState(pid);
  // Stopped by a signal: nothing happens until it is continued. (A tracing stop, 't', is the
  // leak checker's at the end, say: it goes on by itself.)
  if (state == 'T') return Rest::kYes;
  if (state != 'S') return Rest::kUnknown;  // running, gone, or another kind of sleep
  // "NR ARG1 .. ARG6 SP PC" while in a system call.
  std::istringstream call(procFile(pid, "syscall"));
  long number = -1;
  unsigned long long args[6] = {};
  if (!(call >> number)) return Rest::kUnknown;
  for (unsigned long long& arg : args) {
    std::string hex;
    call >> hex;
    arg = std::strtoull(hex.c_str(), nullptr, 16);
  }
  const auto wait = std::find_if(std::begin(kInputWaits), std::end(kInputWaits),
                                 [&](const InputWait& w) { return w.number == number; });
  if (wait == std::end(kInputWaits)) return Rest::kUnknown;
  const unsigned long long arg = args[wait->arg];
  switch (wait->timeout) {
    case Timeout::kMillis:
      if (static_cast<int>(arg) >= 0) return Rest::kNo;  // a pause: it wakes by itself
      break;
    case Timeout::kPointer:
      if (arg != 0) return Rest::kNo;
      break;
    case Timeout::kTerminal: {
      char target[256] = {};
      const std::string fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(arg);
      if (readlink(fd.c_str(), target, sizeof target - 1) < 0 || slaveName_ != target) {
        return Rest::kUnknown;
      }
      break;
    }
  }
  // Not yet woken by what was sent since, or woken and not yet read it all.
  if (pid == markedPid_ && timesSlept(pid) == markedSleeps_) return Rest::kUnknown;
  int unread = 0;
  if (ioctl(slave_, FIONREAD, &unread) != 0 || unread > 0) return Rest::kUnknown;
  return Rest::kYes;
}

bool PtySession::waitQuiet(milliseconds quiet, milliseconds timeout) {
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  // A pause the program waits out by itself (the rest of a key, an answer owed) is waited for;
  // one longer than the longest of the program's own is no pause of the program's.
  const milliseconds longestPause{console::kSequenceTimeout};
  for (;;) {
    drain();
    if (reaped_) return true;
    const Rest rest = atRest();
    if (rest == Rest::kYes) {
      // Blocked, so it has written all it will: read it. An answer to it wakes the program.
      drain();
      if (atRest() == Rest::kYes) return true;
      continue;
    }
    const auto quietEnd =
        std::max(start, lastOutput_) + quiet + (rest == Rest::kNo ? longestPause : milliseconds(0));
    const auto now = Clock::now();
    if (now >= quietEnd) return true;
    if (now >= deadline) return false;
    // Its state is not announced: look again soon.
    pumpOnce(std::min(toMs(std::min(quietEnd, deadline) - now), 2));
  }
}

ExitStatus PtySession::waitExit(milliseconds timeout) {
  // On a timeout the program is left running and can be waited for again.
  if (!waitUntil([this] { return reaped_; }, timeout) && !reaped_) return {};
  drain();
  return status_;
}

bool PtySession::running() {
  // May collect the child before its last output has been read; the next drain() fetches that.
  reap(WNOHANG);
  return !reaped_;
}

bool PtySession::stopped() const {
  // An unreaped child keeps its pid.
  return !reaped_ && procState(pid_) == 'T';
}

void PtySession::sendSignal(int sig) {
  // An ignored signal wakes nobody, so a wait seen before it still counts after it.
  if (!reaped_ && !ignores(pid_, sig)) markInput();
  if (!reaped_ && kill(pid_, sig) != 0) fail("kill");
}

void PtySession::showOnScreen(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

Cell PtySession::cell(int row, int col) const {
  VTermScreenCell c{};
  // Rows and columns count from 1 here and from 0 in libvterm.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  Cell out;
  // A cell never written reads as a space. The right half of a wide character gives an empty
  // string, so rowText() contains that character just once.
  if (c.chars[0] == 0) {
    out.ch = " ";
  } else if (c.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide character
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) appendUtf8(out.ch, c.chars[i]);
  }
  VTermState* state = vterm_obtain_state(vt_);
  out.fg = paletteIndex(state, c.fg);
  out.bg = paletteIndex(state, c.bg);
  // Swapped so that the result is the colours as seen, not as set.
  if (c.attrs.reverse) std::swap(out.fg, out.bg);
  return out;
}

std::string PtySession::rowText(int row, int first, int last) const {
  if (last == 0) last = cols_;
  std::string text;
  for (int col = first; col <= last; ++col) text += cell(row, col).ch;
  return text;
}

Pos PtySession::cursor() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return {p.row + 1, p.col + 1};
}

std::string PtySession::screenDump() const {
  std::string dump;
  for (int row = 1; row <= rows_; ++row) {
    const std::string label = std::to_string(row);
    dump += std::string(label.size() < 2 ? 1 : 0, ' ') + label + "|" + rowText(row) + "|\n";
  }
  const Pos c = cursor();
  dump += "cursor at row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + "\n";
  return dump;
}

std::string PtySession::readAll(int fd) {
  std::string text;
  char buf[4096];
  off_t offset = 0;
  for (;;) {
    // The file offset is shared with the program's copy of the descriptor, so a plain read would
    // move the place where the program writes next.
    ssize_t n = pread(fd, buf, sizeof buf, offset);
    if (n <= 0) return text;
    text.append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

std::string PtySession::stdoutText() const { return outFile_ >= 0 ? readAll(outFile_) : ""; }
std::string PtySession::stderrText() const { return errFile_ >= 0 ? readAll(errFile_) : ""; }

termios PtySession::termiosNow() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) fail("tcgetattr");
  return t;
}

// Takes the unread input out of the terminal's queue, so a second call returns only what has
// arrived since.
std::string PtySession::pendingInput() {
  const termios saved = termiosNow();
  termios raw = saved;
  // In line mode an unfinished line could not be read; with VMIN and VTIME at 0, read returns 0 at
  // once when the queue is empty.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps the queued input, which TCSAFLUSH would throw away.
  if (tcsetattr(slave_, TCSANOW, &raw) != 0) fail("tcsetattr");
  std::string input;
  char buf[4096];
  for (ssize_t n; (n = read(slave_, buf, sizeof buf)) > 0;)
    input.append(buf, static_cast<size_t>(n));
  // Restored so that a later comparison with termiosBefore() still judges the program's own doing.
  if (tcsetattr(slave_, TCSANOW, &saved) != 0) fail("tcsetattr");
  return input;
}

milliseconds PtySession::elapsed() const {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
}

}  // namespace e2e
