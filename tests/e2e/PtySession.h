// Runs a program on a pseudo-terminal of its own and judges what it shows through an independent
// terminal emulator (libvterm) that reads everything the program wrote to the terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using std::chrono::milliseconds;

// Generous, because CI machines are small and busy; every wait ends as soon as its condition holds.
inline constexpr milliseconds kDeadline{10000};
// Where the program's state cannot be seen (see PtySession::waitQuiet): how long it must stay
// silent before "nothing more happens" is believed.
inline constexpr milliseconds kQuiet{250};

// Colour of a cell as a palette index 0..255, or one of these.
inline constexpr int kDefaultColour = -1;  // the terminal's default foreground or background
inline constexpr int kOtherColour = -2;  // a direct RGB colour that is not in the 16-colour palette

struct Cell {
  std::string ch;  // UTF-8; an erased cell reads as one space
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool operator==(const Cell&) const = default;
};

struct Pos {
  int row = 0;  // 1-based
  int col = 0;  // 1-based
  bool operator==(const Pos&) const = default;
};

struct ExitStatus {
  enum class Kind { kTimedOut, kExited, kSignalled };
  Kind kind = Kind::kTimedOut;
  int value = 0;  // exit code or signal number
  bool exitedWith(int code) const { return kind == Kind::kExited && value == code; }
};

std::string describe(const ExitStatus& status);

struct PtyOptions {
  enum class Stream {
    kTerminal,  // the pty slave
    kFile,      // a private temporary file, read back with stdoutText()/stderrText()
    kDevNull,
    kClosed,      // no descriptor at all: closed when the program starts
    kBrokenPipe,  // a pipe whose reader has gone (`| true`); not for stdin
  };

  std::vector<std::string> argv;  // argv[0] is the path that is executed
  int cols = 80;
  int rows = 25;
  // Applied over the inherited environment and the defaults (UTF-8 locale, TERM as defaultTerm()
  // gives it, no COLUMNS/LINES); nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Written to the master before the program is started: keys typed ahead.
  std::string typeahead;
  // Fed to the emulator before the program is started: what the screen showed before.
  std::string prefill;
  Stream in = Stream::kTerminal;  // kFile is not offered for stdin and means /dev/null
  Stream out = Stream::kTerminal;
  Stream err = Stream::kTerminal;
  // false: the child starts a new session and never opens the terminal, so it has no controlling
  // terminal at all; every stream given as kTerminal then becomes /dev/null.
  bool controllingTerminal = true;
  // true: the program's process group is kept from being orphaned, as it is under a shell, so
  // that SIGTSTP really stops it (the system discards that stop in an orphaned group). Two
  // helper processes do it, one in a group of its own in the program's session with a child in
  // the program's group; they go when the program does. Needs controllingTerminal.
  bool jobControl = false;
  // Ignored when the program starts, as nohup or a shell without job control leaves them.
  std::vector<int> ignoredSignals;
  // Blocked when the program starts: a mask inherited from the parent.
  std::vector<int> blockedSignals;
  // The size the system reports to the program, where it differs from the emulator's (0: the same).
  int reportedCols = 0;
  int reportedRows = 0;
  // Requests this terminal answers besides those the emulator itself does (cursor position,
  // device attributes): when the program has written the first, the second goes back.
  std::vector<std::pair<std::string, std::string>> answers;
  // How long the terminal takes to answer: every answer, the emulator's own too, goes back this
  // long after the request was read, in order (a terminal at the end of a slow link).
  milliseconds answerDelay{0};
  // false: the emulator takes every byte as a character of its own, like a terminal set to a
  // single-byte charset, so a multi-byte character shows as several cells.
  bool utf8 = true;
  // true: the emulator erases in the pen's background, as terminals whose description has bce do;
  // false: in its default colours, as the others do. nullopt: as the terminal the program's TERM
  // names does (erasesInBackground).
  std::optional<bool> bce;
};

// The TERM the program gets unless a test sets its own: VELMORA_E2E_TERM, so that the whole
// suite can run as another terminal (empty: no TERM at all), else xterm.
std::optional<std::string> defaultTerm();
// Whether the terminal TERM names erases in the pen's background (bce).
bool erasesInBackground(const std::optional<std::string>& term);

class PtySession {
 public:
  explicit PtySession(PtyOptions options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Keys: bytes as the terminal would send them.
  void send(std::string_view bytes);

  // Feeds the emulator until pred() holds (true) or the deadline passes or the program has ended
  // and everything it wrote has been read (false unless pred() holds by then).
  bool waitUntil(const std::function<bool()>& pred, milliseconds timeout = kDeadline);
  // Feeds the emulator until nothing more happens without a key: the terminal's foreground
  // program waits for input with no timeout (a pause for the rest of a key does not count) and
  // has taken what was typed, or it is stopped, or it has ended; and everything it wrote has been
  // read. Where that state cannot be seen (another wait than these, no /proc), until the program
  // has written nothing for `quiet`, counted from the later of this call and the last output.
  // False only if the deadline passes first.
  bool waitQuiet(milliseconds quiet = kQuiet, milliseconds timeout = kDeadline);
  // Waits for the program to end, reading its output meanwhile.
  ExitStatus waitExit(milliseconds timeout = kDeadline);
  // Reaps the program if it has ended; true while it runs.
  bool running();
  // True while the program is stopped by a signal.
  bool stopped() const;
  // The answers still on their way arrive, each when due, as over a slow link they do even after
  // the program has ended.
  void deliverAnswers();
  // Sends the program a signal, unless it has been reaped.
  void sendSignal(int sig);
  // Something else draws on the terminal (a shell while the program is stopped, say): fed to the
  // emulator only, not counted as the program's output.
  void showOnScreen(std::string_view bytes);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  Cell cell(int row, int col) const;  // 1-based
  // The characters of columns first..last of a row (the whole row by default).
  std::string rowText(int row, int first = 1, int last = 0) const;
  Pos cursor() const;
  std::string screenDump() const;  // for failure messages

  const std::string& received() const { return received_; }
  std::string stdoutText() const;
  std::string stderrText() const;
  const termios& termiosBefore() const { return termiosBefore_; }
  termios termiosNow() const;
  // What waits in the terminal's input queue for the next program to read, taken from it
  // unechoed.
  std::string pendingInput();
  // Time since the program was started.
  milliseconds elapsed() const;
  pid_t pid() const { return pid_; }
  // The pty's slave device, the program's terminal.
  const std::string& terminalName() const { return slaveName_; }

  // The terminal changes size: the emulator first, then the kernel's idea of it, which sends the
  // program's group SIGWINCH.
  void resize(int cols, int rows);
  // The terminal takes no more output, as after Ctrl+S (tcflow TCOOFF): the program's writes
  // block.
  void stopOutput();
  // The terminal goes away (its window closed): the kernel hangs up the program's side. Nothing
  // can be typed after this, nor termios read.
  void closeMaster();

 private:
  static void onEmulatorOutput(const char* bytes, size_t len, void* self);
  void drain();
  // Waits up to timeoutMs for output or the end of the program, then reads what is there.
  void pumpOnce(int timeoutMs);
  void reap(int waitFlags);
  void feed(const char* bytes, size_t len);
  void answer(std::string_view bytes);
  void sendDueAnswers();
  int msToNextAnswer() const;
  void feedWithoutBce(std::string_view bytes);
  static std::string readAll(int fd);
  // The process whose state says whether anything more happens: the leader of the terminal's
  // foreground group, else the program.
  pid_t watched() const;
  // Before anything reaches the program from outside (keys, answers, a resize, a signal): what
  // the watched process has done so far, so that a wait it sat in before is not taken for one
  // after.
  void markInput();
  // The watched process's state now (see waitQuiet); kUnknown where it cannot be told.
  enum class Rest { kNo, kYes, kUnknown };
  Rest atRest() const;

  int cols_;
  int rows_;
  int master_ = -1;
  int slave_ = -1;  // kept open so that termios can be read after the program ends
  std::string slaveName_;
  int outFile_ = -1;
  int errFile_ = -1;
  int pidFd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  bool bce_ = true;
  std::string heldControl_;  // the start of a control sequence split between reads
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string received_;
  std::vector<std::pair<std::string, std::string>> answers_;
  milliseconds answerDelay_;
  struct Answer {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::deque<Answer> pendingAnswers_;
  termios termiosBefore_{};
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastOutput_;
  // The watched process when input was last sent, and how often it had slept by then.
  pid_t markedPid_ = -1;
  long long markedSleeps_ = -1;
};

// True when both carry the same settings (flags, control characters and speeds).
bool sameTermios(const termios& a, const termios& b);

}  // namespace e2e
