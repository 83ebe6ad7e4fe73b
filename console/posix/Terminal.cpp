#include "console/posix/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>

#include "console/posix/OwedAnswers.h"
#include "console/posix/TerminalSystem.h"
#include "console/terminal/TerminalModes.h"

namespace console {
namespace {

constexpr TerminalSize kDefaultSize = {80, 25};

// Raw mode: keys one at a time and unechoed; CR stays CR, Ctrl+S/Q/V are keys.
// Output goes out as written: a line feed only moves down (the renderer writes
// CR LF where it means both), so that the bytes written are the bytes on the
// line, whatever the terminal's own output settings.
constexpr tcflag_t kRawLocalOff = ICANON | ECHO | IEXTEN;
constexpr tcflag_t kRawInputOff = ICRNL | IXON;
constexpr tcflag_t kRawOutputOff = OPOST;

// What the program changes, and its undo: one saved termios beside a stack of
// byte modes. Plain data in static storage, so that signal handlers can walk
// it without allocating or locking.
struct SavedTermios {
  termios own;                  // the terminal's settings, saved once
  termios program;              // ... and ours over them
  volatile sig_atomic_t saved;  // `own` holds them: ours may go in
  volatile sig_atomic_t isOn;   // ours are in and not yet given back
};
SavedTermios savedTermios;

struct ByteMode {
  const char* on;
  const char* off;
  char toldOff[16];            // an `off` the terminal told, once it has
  bool onlyAtStart;            // a query: written once, nothing to undo
  bool changesKeys;            // the keys come in the program's forms until its undo is read
  volatile sig_atomic_t isOn;  // switched on (or sent) and not yet undone
};

constexpr int kMaxByteModes = 12;
// Every row of the table, and the failure report's pen pushed after them.
static_assert(static_cast<std::size_t>(kMaxByteModes) >= std::size(kTerminalModes) + 1);
ByteMode byteModes[kMaxByteModes];
volatile sig_atomic_t byteModeCount = 0;
volatile sig_atomic_t pendingEvents = 0;  // TerminalEvent bits
int ttyFd = -1;
// Reads come from the same terminal opened again, non-blocking: a description of the program's
// own, so that the non-blocking reads change nothing for whoever shares the terminal. Where it
// cannot be opened again, from the inherited one (`readShared`), non-blocking only around each
// read.
int readFd = -1;
bool readShared = false;
// Started with no controlling terminal (su's new session) on the terminal of standard input and
// output: no signal comes from the terminal, so the program raises the keys' signals itself.
bool noControllingTerminal = false;
int wakeFds[2] = {-1, -1};  // the self-pipe: handlers write, readTerminal() polls
sigset_t handledSignals;    // blocked while modes change hands
// ... and SIGTTOU while they are given back: a shell that took the terminal
// first would otherwise stop the restore half-way, and nobody continues it.
sigset_t restoreSignals;
volatile sig_atomic_t continues = 0;  // SIGCONTs seen
bool stopWatched = false;             // SIGTSTP was not ignored at the start (see watchStop)

// How long a fatal signal's restore waits for a terminal that takes no output
// (flow stopped, a reader that stopped reading), and for the answers owed: the signal ends the
// program.
constexpr int kBoundedWriteMs = 250;

// The device attributes' answers still to be read (see OwedAnswers.h); the main path and the
// handlers change it only with the handled signals blocked.
OwedAnswers owedAnswers;

// Signals whose default action ends the process and which say nothing about
// its memory: the terminal is restored before they take effect.
constexpr int kFatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,  SIGTRAP,
};

// Faults: a real one is left to what handled it before (the default action,
// a sanitizer's report), as the restore stack itself may be what went wrong;
// one sent with kill says nothing about the memory and is restored for.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction faultBefore[std::size(kFaultSignals)];

// Blocks the handled signals (or `set`) for as long as the guard lives.
class SignalsBlocked {
 public:
  explicit SignalsBlocked(const sigset_t& set = handledSignals) {
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

long nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Writes what the terminal takes within kBoundedWriteMs and drops the rest: true if all went.
bool writeBounded(const char* data, std::size_t n) {
  const int flags = fcntl(ttyFd, F_GETFL);
  fcntl(ttyFd, F_SETFL, flags | O_NONBLOCK);
  const long end = nowMs() + kBoundedWriteMs;
  for (long left = kBoundedWriteMs; n > 0 && left > 0; left = end - nowMs()) {
    ssize_t written = write(ttyFd, data, n);
    if (written > 0) {
      data += written;
      n -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      waitWritable(ttyFd, static_cast<int>(left));
    } else if (written == 0 || errno != EINTR) {
      break;
    }
  }
  fcntl(ttyFd, F_SETFL, flags);
  return n == 0;
}

// Byte sequences gathered for one write, in a fixed buffer (signal handlers).
class ByteBatch {
 public:
  void add(const char* s) {
    std::size_t n = std::min(std::strlen(s), sizeof bytes_ - size_);
    std::memcpy(bytes_ + size_, s, n);
    size_ += n;
  }
  // True if every byte went.
  bool send(bool bounded = false) {
    bool sent = true;
    if (size_ > 0 && bounded) sent = writeBounded(bytes_, size_);
    if (size_ > 0 && !bounded) sent = writeTerminal(bytes_, size_) == TerminalError::kNone;
    size_ = 0;
    return sent;
  }

 private:
  char bytes_[256];
  std::size_t size_ = 0;
};

}  // namespace

void signals::note(int event) {
  pendingEvents = pendingEvents | event;
  if (wakeFds[1] >= 0) {
    ssize_t ignored = write(wakeFds[1], "", 1);  // a full pipe is awake already
    (void)ignored;
  }
}

int signals::continuesSeen() { return continues; }

namespace {

using signals::note;

// Each mode is marked on before it is switched on, so that a restore never
// misses one. The callers block the handled signals.
void enterTermiosBlocked() {
  if (!savedTermios.saved || savedTermios.isOn) return;
  savedTermios.isOn = 1;
  tcsetattr(ttyFd, TCSANOW, &savedTermios.program);
}

// Switches on every byte mode from `first` on that is off, in order.
void enterByteModesBlocked(int first) {
  ByteBatch batch;
  for (int i = first; i < byteModeCount; ++i) {
    ByteMode& mode = byteModes[i];
    if (mode.isOn) continue;
    mode.isOn = 1;
    batch.add(mode.on);
  }
  batch.send();
}

// Everything the program changes, in the order it first went in.
void enterModes() {
  SignalsBlocked blocked;
  enterTermiosBlocked();
  enterByteModesBlocked(0);
}

void giveBackTermios() {
  if (!savedTermios.isOn) return;
  tcsetattr(ttyFd, TCSANOW, &savedTermios.own);
  savedTermios.isOn = 0;
}

ssize_t readWithoutWaiting(std::uint8_t* buffer, std::size_t size);

// Bytes the last count of the input queue found that no read has taken since: while some are
// left, the answers are read with neither a wait nor another count.
std::size_t queuedKnown = 0;

void countQueue() {
  int queued = 0;
  ioctl(ttyFd, FIONREAD, &queued);
  queuedKnown = queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

void takenFromQueue(ssize_t n) {
  const auto taken = static_cast<std::size_t>(n > 0 ? n : 0);
  queuedKnown = n > 0 && taken < queuedKnown ? queuedKnown - taken : 0;
}

// Reads input up to the last answer owed, dropping what comes before it, until `bound` at the
// latest; once the answers' own bound has passed, what is already queued is still read, and a
// sequence begun is read to its end, so that no reader is left inside one. The callers block the
// handled signals, so that this runs once at a time.
void readOwedAnswers(long bound) {
  AnswerScanner scanner;
  std::uint8_t buffer[4096];
  while (owedAnswers.owing()) {
    const long now = nowMs();
    if (!owedAnswers.readsOn(now, bound)) break;
    if (queuedKnown == 0) {
      const long left = owedAnswers.awaitedUntil(bound) - now;
      const int seen = waitForInput(readFd, -1, left > 0 ? static_cast<int>(left) : 0, false);
      if (seen < 0 && errno == EINTR) continue;
      if (seen <= 0 || (seen & kInputReady) == 0) break;
      countQueue();
    }
    const ssize_t n = readWithoutWaiting(buffer, readSize(queuedKnown, sizeof buffer));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && owedAnswers.owing(); ++i) {
      if (scanner.take(buffer[i])) owedAnswers.answered();
    }
  }
  // A terminal that has not answered by now does not answer: nothing more is awaited of it.
  if (owedAnswers.owing()) owedAnswers.giveUp();
  while (scanner.inSequence() && readWithoutWaiting(buffer, 1) == 1) scanner.take(buffer[0]);
}

// Undoes every byte mode in reverse order, then the termios. The bytes go
// first, while the terminal is still in the program's modes; where one of them
// changed the keys' forms and the terminal answers, the device attributes are
// asked after them, and the input read up to that answer (and any owed from the
// start): what was typed before the terminal saw the undo came in the program's
// forms and is dropped, and what follows the answer is the next program's.
// `bounded` (a fatal signal): the bytes and the answers only within a bound.
void restoreModes(bool bounded) {
  SignalsBlocked blocked(restoreSignals);
  const long bound = nowMs() + (bounded ? kBoundedWriteMs : kAnswerBound);
  ByteBatch batch;
  bool keysChanged = false;
  for (int i = byteModeCount - 1; i >= 0; --i) {
    const ByteMode& mode = byteModes[i];
    if (!mode.isOn || mode.onlyAtStart) continue;
    batch.add(mode.off);
    keysChanged = keysChanged || mode.changesKeys;
  }
  const bool ask = keysChanged && owedAnswers.askAfterUndo();
  if (ask) batch.add(kDeviceAttributes);
  const bool sent = batch.send(bounded);
  if (ask && sent) owedAnswers.asked(nowMs());
  // Only now are the byte modes undone.
  for (int i = byteModeCount - 1; i >= 0; --i) {
    if (!byteModes[i].onlyAtStart) byteModes[i].isOn = 0;
  }
  if (savedTermios.isOn) readOwedAnswers(bound);
  giveBackTermios();
}

// macOS's poll() answers POLLNVAL for any terminal: there a hang-up is told by the read alone.
bool terminalHungUp() {
  pollfd pfd{ttyFd, 0, 0};
  return poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR)) != 0;
}

// The terminal given back, then the signal raised again: blocked until the
// handler returns, it then meets the default action (SA_RESETHAND) and the
// program ends the way the shell expects.
void endBySignal(int sig) {
  restoreModes(true);
  raise(sig);
}

std::size_t faultIndex(int sig) {
  return static_cast<std::size_t>(
      std::find(std::begin(kFaultSignals), std::end(kFaultSignals), sig) -
      std::begin(kFaultSignals));
}

void onFatalSignal(int sig) {
  int savedErrno = errno;
  // The terminal itself went away: the main path ends as when a read finds
  // it gone (SA_RESETHAND has made a second hang-up fatal).
  if (sig == SIGHUP && terminalHungUp()) {
    note(kHungUp);
    errno = savedErrno;
    return;
  }
  endBySignal(sig);
  errno = savedErrno;
}

void onFault(int sig, siginfo_t* info, void*) {
  const std::size_t i = faultIndex(sig);
  // si_code <= 0: sent by a process (kill, raise, sigqueue), not a fault.
  if (info->si_code > 0) {
    // Returning runs the faulting instruction again, under the old handler.
    sigaction(sig, &faultBefore[i], nullptr);
    return;
  }
  int savedErrno = errno;
  signal(sig, SIG_DFL);
  endBySignal(sig);
  errno = savedErrno;
}

void onContinue(int) {
  int savedErrno = errno;
  continues = continues + 1;
  note(kResumed);
  errno = savedErrno;
}

// The size the last resize signal found. The kernel signals a resize only
// when the size changed, and a shrink and a grow back may both be over before
// the handler looks: such a signal is always a change, as the terminal may have
// lost the cells the shrink cut off. One sent with kill is a change only when
// the size is not the one seen before.
volatile sig_atomic_t seenCols = 0;
volatile sig_atomic_t seenRows = 0;

bool sizeSeenChanged() {
  winsize ws{};
  if (ttyFd < 0 || ioctl(ttyFd, TIOCGWINSZ, &ws) != 0) return true;
  const bool changed = ws.ws_col != seenCols || ws.ws_row != seenRows;
  seenCols = ws.ws_col;
  seenRows = ws.ws_row;
  return changed;
}

void onResize(int, siginfo_t* info, void*) {
  int savedErrno = errno;
  // si_code > 0: from the kernel, not sent by a process.
  if (sizeSeenChanged() || info->si_code > 0) note(kResized);
  errno = savedErrno;
}

sigset_t installedSignals;  // those with a handler of the program's
sigset_t ignoredAtStart;    // those ignored when the program started

// One call sets the handler and tells what was there. A signal ignored when
// the program started (nohup, a background job of a shell without job
// control) stays ignored: its disposition goes back at once, and one that
// came in between, held by the mask, is discarded with it. `old` keeps what
// was there.
void install(int sig, struct sigaction sa, struct sigaction* old = nullptr) {
  struct sigaction before {};
  sa.sa_mask = handledSignals;
  if (sigaction(sig, &sa, &before) != 0) return;
  if (before.sa_handler == SIG_IGN) {
    sigaction(sig, &before, nullptr);
    sigaddset(&ignoredAtStart, sig);
    return;
  }
  if (old) *old = before;
  sigaddset(&installedSignals, sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  install(sig, sa);
}

void installSignalHandlers() {
  sigemptyset(&handledSignals);
  sigemptyset(&installedSignals);
  sigemptyset(&ignoredAtStart);
  const SignalList more = moreFatalSignals();
  for (int sig : kFatalSignals) sigaddset(&handledSignals, sig);
  for (int i = 0; i < more.n; ++i) sigaddset(&handledSignals, more.sig[i]);
  for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&handledSignals, sig);
  restoreSignals = handledSignals;
  sigaddset(&restoreSignals, SIGTTOU);
  // Held while the handlers go in (see install), then the mask set once.
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &handledSignals, &mask);

  for (int sig : kFatalSignals) install(sig, onFatalSignal, SA_RESETHAND);
  for (int i = 0; i < more.n; ++i) install(more.sig[i], onFatalSignal, SA_RESETHAND);
  struct sigaction fault {};
  fault.sa_sigaction = onFault;
  // On the alternate stack where one is set up (a sanitizer's), as the
  // handler before it ran: a stack overflow still reaches that one.
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
    install(kFaultSignals[i], fault, &faultBefore[i]);
  }
  install(SIGCONT, onContinue, SA_RESTART);
  struct sigaction resize {};
  resize.sa_sigaction = onResize;
  resize.sa_flags = SA_SIGINFO | SA_RESTART;
  install(SIGWINCH, resize);
  // A write to a pipe whose reader has gone fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  // A mask inherited from the parent would keep them from ever arriving.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&installedSignals, sig) == 1) sigdelset(&mask, sig);
  }
  stopWatched = watchStop(handledSignals, mask);
  if (!stopWatched) sigaddset(&ignoredAtStart, SIGTSTP);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// The kernel stops a background process that changes the terminal's modes,
// unless SIGTTOU is ignored or blocked.
bool modeChangesStopInBackground() {
  struct sigaction ttou {};
  sigset_t mask;
  sigaction(SIGTTOU, nullptr, &ttou);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return ttou.sa_handler == SIG_DFL && !sigismember(&mask, SIGTTOU);
}

bool inBackground() {
  const pid_t foreground = tcgetpgrp(ttyFd);
  return foreground > 0 && foreground != getpgrp();
}

// Stops (as the kernel would, the whole group) until the shell brings the job
// to the foreground. The handlers can run meanwhile, so `kill %1` ends it. In
// an orphaned group the system discards the stop: no continue follows, and
// the program goes on.
void waitForForeground() {
  while (inBackground() && modeChangesStopInBackground()) {
    const sig_atomic_t seen = continues;
    kill(0, SIGTTOU);
    if (continues == seen) return;
  }
}

// A stream closed at start would otherwise be taken by /dev/tty or the pipe,
// and what the program writes there would go to the wrong place.
void keepStandardStreams() {
  const int closed = closedStandardStreams();
  for (int fd = 0; fd <= 2; ++fd) {
    if ((closed & (1 << fd)) == 0) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The control characters that make the terminal raise a signal.
struct SignalKey {
  int index;  // into c_cc
  int sig;
};
constexpr SignalKey kSignalKeys[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};

// Where the signal was ignored at the start, the key would raise nothing and
// be lost: the terminal passes it on as a key instead.
void keysOfIgnoredSignalsAsKeys(termios& t) {
  for (const SignalKey& key : kSignalKeys) {
    if (sigismember(&ignoredAtStart, key.sig) == 1) t.c_cc[key.index] = _POSIX_VDISABLE;
  }
}

// The caller blocks the handled signals.
void pushByteModeBlocked(const ByteMode& mode) {
  if (byteModeCount >= kMaxByteModes) return;
  byteModes[byteModeCount] = mode;
  byteModes[byteModeCount].isOn = 0;
  byteModeCount = byteModeCount + 1;
}

// Where there is no controlling terminal (su starts its command in a new session) but standard
// input and output are one terminal, that terminal; -1 otherwise. A terminal that is another
// user's (su to a user from one's own terminal) cannot be opened by its name: the inherited
// descriptors are used then, standard output's for the terminal and standard input's for reading.
int openStandardTerminal() {
  struct stat in {};
  struct stat out {};
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || fstat(STDIN_FILENO, &in) != 0 ||
      fstat(STDOUT_FILENO, &out) != 0 || in.st_rdev != out.st_rdev) {
    return -1;
  }
  const char* name = ttyname(STDIN_FILENO);
  const int fd = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd >= 0 || errno != EACCES) return fd;
  readFd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  readShared = readFd >= 0;
  return readShared ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
}

// The terminal's own description again, non-blocking (see readFd); the shared one where it cannot
// be opened again.
void openForReading() {
  if (readFd >= 0) return;
  readFd = openAgainForReading(ttyFd);
  readShared = readFd < 0;
  if (readShared) readFd = ttyFd;
}

// What the wait saw may be gone by the read: the shell read it while the program
// was stopped or not yet run since, or a signal key flushed it. A read that
// waited would keep the signals noted meanwhile (a stop, a continue) waiting
// for the next key.
ssize_t readWithoutWaiting(std::uint8_t* buffer, std::size_t size) {
  if (!readShared) {
    const ssize_t n = read(readFd, buffer, size);
    takenFromQueue(n);
    return n;
  }
  const int flags = fcntl(readFd, F_GETFL);
  fcntl(readFd, F_SETFL, flags | O_NONBLOCK);
  const ssize_t n = read(readFd, buffer, size);
  const int readErrno = errno;
  fcntl(readFd, F_SETFL, flags);
  takenFromQueue(n);
  errno = readErrno;
  return n;
}

// The terminal's own settings, saved once, and the program's over them. The
// caller blocks the handled signals.
void saveTermiosBlocked(const termios& own) {
  if (savedTermios.saved) return;
  savedTermios.own = own;
  termios& raw = savedTermios.program;
  raw = own;
  // ISIG stays on so that Ctrl+C still ends the program. Without a controlling terminal the
  // terminal would signal another session's job: the program raises the signals itself.
  raw.c_lflag &= ~kRawLocalOff;
  if (noControllingTerminal) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  raw.c_iflag &= ~kRawInputOff;
  raw.c_oflag &= ~kRawOutputOff;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  keysOfIgnoredSignalsAsKeys(raw);
  savedTermios.saved = 1;
}

// tcsetattr() succeeds where any one change took: the terminal is in the
// program's modes only if it reads back so.
bool inRawMode() {
  termios now{};
  return tcgetattr(ttyFd, &now) == 0 && (now.c_lflag & kRawLocalOff) == 0 &&
         (now.c_iflag & kRawInputOff) == 0 && (now.c_oflag & kRawOutputOff) == 0;
}

}  // namespace

TerminalError openTerminal() {
  keepStandardStreams();
  if (!openWakePipe(wakeFds)) wakeFds[0] = wakeFds[1] = -1;
  installSignalHandlers();
  ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd < 0) {
    ttyFd = openStandardTerminal();
    noControllingTerminal = ttyFd >= 0;
  }
  if (ttyFd < 0) return TerminalError::kNoTerminal;
  openForReading();
  sizeSeenChanged();
  // Started in the background: the modes to save are the terminal's own
  // only once the shell has handed it over.
  waitForForeground();
  pendingEvents = pendingEvents & ~kResumed;  // nothing drawn yet

  termios own{};
  if (tcgetattr(ttyFd, &own) != 0) return TerminalError::kNoTerminal;
  {
    SignalsBlocked blocked;
    saveTermiosBlocked(own);
    // TCSANOW keeps what was typed before the program started.
    enterTermiosBlocked();
  }
  if (!inRawMode()) {
    restoreTerminal();
    return TerminalError::kRefused;
  }
  return TerminalError::kNone;
}

void pushByteModes(const TerminalMode* byteModes, std::size_t n) {
  SignalsBlocked blocked;
  const int first = byteModeCount;
  for (std::size_t i = 0; i < n; ++i) {
    ByteMode mode{};
    mode.on = byteModes[i].on;
    mode.off = byteModes[i].off;
    mode.onlyAtStart = byteModes[i].onlyAtStart;
    mode.changesKeys = byteModes[i].answered && !byteModes[i].onlyAtStart;
    pushByteModeBlocked(mode);
  }
  enterByteModesBlocked(first);
}

void setByteModeUndo(const char* on, const char* off) {
  SignalsBlocked blocked;
  for (int i = 0; i < byteModeCount; ++i) {
    ByteMode& mode = byteModes[i];
    // The first answer tells what the terminal had before the program's mode.
    if (mode.off == mode.toldOff || std::strcmp(mode.on, on) != 0) continue;
    const std::size_t n = std::min(std::strlen(off), sizeof mode.toldOff - 1);
    std::memcpy(mode.toldOff, off, n);
    mode.toldOff[n] = '\0';
    mode.off = mode.toldOff;
  }
}

void restoreTerminal() { restoreModes(false); }

void answerAwaited() {
  SignalsBlocked blocked;
  owedAnswers.asked(nowMs());
}

void answerRead() {
  SignalsBlocked blocked;
  owedAnswers.answered();
}

void keyFormsChanged() { owedAnswers.keysChanged = true; }

TerminalError readOwedInput(std::uint8_t* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  if (!owedAnswers.owing()) return TerminalError::kNone;
  const long now = nowMs();
  const bool readsOn = owedAnswers.readsOn(now, owedAnswers.until);
  if (!readsOn || queuedKnown == 0) {
    const long left = owedAnswers.until - now;
    const int seen =
        readsOn ? waitForInput(readFd, -1, left > 0 ? static_cast<int>(left) : 0, false) : 0;
    if (seen < 0) return errno == EINTR ? TerminalError::kNone : TerminalError::kGone;
    if (seen == 0) {
      // Past the bound, and nothing more queued: the terminal does not answer.
      SignalsBlocked blocked;
      owedAnswers.giveUp();
      return TerminalError::kNone;
    }
    if ((seen & kInputReady) == 0) return TerminalError::kGone;
    countQueue();
  }
  const ssize_t n = readWithoutWaiting(buffer, readSize(queuedKnown, size));
  if (n < 0) return errno == EINTR || errno == EAGAIN ? TerminalError::kNone : TerminalError::kGone;
  if (n == 0) return TerminalError::kGone;
  count = static_cast<std::size_t>(n);
  return TerminalError::kNone;
}

bool answerOwed() { return owedAnswers.owing(); }

int takeTerminalEvents() {
  // Signals only ever add bits; clearing them one at a time keeps any that
  // arrive meanwhile.
  int events = pendingEvents;
  for (int bit : {kResumed, kResized, kHungUp}) {
    if (events & bit) pendingEvents = pendingEvents & ~bit;
  }
  return stopWatched && stopAsked() ? events | kStopRequested : events;
}

void resumeTerminal() {
  waitForForeground();
  // A resize while stopped signalled only the job in the foreground then.
  sizeSeenChanged();
  restoreTerminal();
  enterModes();
}

void stopTerminal() {
  restoreTerminal();
  // Under a script its shell stops at once, and the job is stopped for the
  // user's shell: a quick `fg` may have continued it already, and a stop now
  // would wait for a continue that came before it. That continue has discarded
  // the pending stop.
  stopNow();
  waitForForeground();
  sizeSeenChanged();
  enterModes();
  // The continue that ended this stop is the resume the caller reports.
  pendingEvents = pendingEvents & ~kResumed;
}

// The size the start, the last resize signal or the last continue found: the kernel signals
// every change to the job in the foreground, so no query is needed in between.
TerminalSize terminalSize() {
  const int cols = seenCols;
  const int rows = seenRows;
  if (cols == 0 || rows == 0) return kDefaultSize;
  return {std::min(cols, kMaxScreenSide), std::min(rows, kMaxScreenSide)};
}

std::optional<std::uint8_t> terminalErase() {
  if (!savedTermios.saved) return std::nullopt;
  return static_cast<std::uint8_t>(savedTermios.own.c_cc[VERASE]);
}

int signalForKey(std::uint8_t code) {
  const termios& t = savedTermios.program;
  const bool signalling = (t.c_lflag & ISIG) != 0 || noControllingTerminal;
  if (!savedTermios.saved || !signalling || code == _POSIX_VDISABLE) return 0;
  for (const SignalKey& key : kSignalKeys) {
    // A stop without a controlling terminal has no shell to continue it.
    if (noControllingTerminal && key.sig == SIGTSTP) continue;
    if (code == t.c_cc[key.index]) return key.sig;
  }
  return 0;
}

bool terminalInputWaiting() {
  int queued = 0;
  return ioctl(ttyFd, FIONREAD, &queued) == 0 && queued > 0;
}

bool onVirtualConsole() { return isVirtualConsole(ttyFd); }

TerminalError writeTerminal(const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t written = write(ttyFd, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return TerminalError::kGone;
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return TerminalError::kNone;
}

TerminalError readTerminal(std::uint8_t* buffer, std::size_t size, int timeoutMs,
                           std::size_t& count, bool midKey) {
  count = 0;
  // The rest of a key is most likely there already: it is taken at once, with no signal noted
  // meanwhile. A wait first would cost a system call a byte more, and under load the program may
  // run again only long after the wait has ended.
  const bool stopNoted = stopWatched && stopAsked();
  if (midKey && pendingEvents == 0 && !stopNoted && !readShared) {
    const ssize_t n = read(readFd, buffer, size);
    takenFromQueue(n);
    if (n > 0) {
      count = static_cast<std::size_t>(n);
      return TerminalError::kNone;
    }
  }
  // The wait is the one look at the signals: a stop already noted is the caller's to carry out
  // (or, at the exit, to leave for later), and wakes nothing more.
  const int seen = waitForInput(readFd, wakeFds[0], timeoutMs, !stopNoted);
  if (seen < 0) return errno == EINTR ? TerminalError::kNone : TerminalError::kGone;
  if (seen & kWoken) {
    // What is left wakes the next wait, which then finds nothing new.
    char drained[64];
    ssize_t ignored = read(wakeFds[0], drained, sizeof drained);
    (void)ignored;
  }
  if ((seen & kInputReady) == 0) {
    return seen & kTerminalHungUp ? TerminalError::kGone : TerminalError::kNone;
  }
  ssize_t n = readWithoutWaiting(buffer, size);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? TerminalError::kNone : TerminalError::kGone;
  if (n == 0) return TerminalError::kGone;  // end of file: the terminal has gone
  count = static_cast<std::size_t>(n);
  return TerminalError::kNone;
}

}  // namespace console
