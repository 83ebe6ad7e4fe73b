// Runs a Windows console program on a pseudo console of its own, then reads its screen buffer
// (cells, attributes, cursor) and writes key records into its input queue, as the console a user
// types on would.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

// Generous, because wine on a small CI machine is slow; every wait ends as soon as its condition
// holds.
inline constexpr milliseconds kDeadline{15000};
// How long the screen and cursor must stay unchanged before "nothing more happens" is believed.
inline constexpr milliseconds kQuiet{300};

// A status Windows gives a program ended by Ctrl+C.
inline constexpr DWORD kControlCExit = 0xC000013A;

struct Cell {
  wchar_t ch = L' ';
  WORD attr = 0;
  bool operator==(const Cell&) const = default;
};

struct Pos {
  int row = 0;  // 1-based, from the screen buffer's top-left cell
  int col = 0;
  bool operator==(const Pos&) const = default;
};

// What a program may change on the console and must put back: the modes, the colours text is
// written in, the cursor's shape and the code pages (which are every program's on the console).
struct ConsoleModes {
  DWORD input = 0;
  DWORD output = 0;
  WORD textAttr = 0;
  DWORD cursorSize = 0;
  BOOL cursorVisible = FALSE;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
  bool operator==(const ConsoleModes&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ConsoleModes& m);

struct ExitStatus {
  bool exited = false;  // false: still running at the deadline
  DWORD code = 0;
  bool exitedWith(DWORD want) const { return exited && code == want; }
};

std::string describe(const ExitStatus& status);

// One reading of the whole screen buffer and the cursor.
class Screen {
 public:
  Screen(COORD size, std::vector<CHAR_INFO> cells, Pos cursor);
  int cols() const { return size_.X; }
  int rows() const { return size_.Y; }
  Cell cell(int row, int col) const;  // 1-based
  // Columns first..last of a row (the whole row by default), as UTF-8.
  std::string rowText(int row, int first = 1, int last = 0) const;
  Pos cursor() const { return cursor_; }
  // `rows` rows from `first` on with their attributes, for failure messages.
  std::string dump(int rows = 30, int first = 1) const;
  bool operator==(const Screen& other) const;

 private:
  COORD size_;
  std::vector<CHAR_INFO> cells_;
  Pos cursor_;
};

struct ConsoleOptions {
  // The program's path as this machine's file system names it, and its arguments.
  std::string program;
  std::vector<std::string> args;
  // The pseudo console: its visible area, and so its screen buffer unless `buffer` is larger.
  SHORT cols = 80;
  SHORT rows = 25;
  COORD buffer{0, 0};
  // The visible area's top row and left column in the buffer (0-based), as in a console whose
  // output has moved on.
  SHORT windowTop = 0;
  SHORT windowLeft = 0;
  // Fills the screen buffer before the program starts (cells, cursor): what was shown before.
  std::function<void(HANDLE out)> prepare;
  // Keys in the input queue before the program starts: typed ahead.
  std::vector<INPUT_RECORD> typeahead;
  // Standard output and standard error to files, read back with stdoutText()/stderrText();
  // otherwise they are the console.
  bool captureStreams = false;
  // false: the program is started with no console at all (and its streams captured).
  bool console = true;
};

class ConsoleSession {
 public:
  explicit ConsoleSession(ConsoleOptions options);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Into the program's input queue, as they are.
  void send(const std::vector<INPUT_RECORD>& records);
  // A cell of the screen buffer changed behind the program's back, as by another program.
  void write(Pos at, Cell cell);
  // The screen buffer and its visible area change size, as when a user resizes the console
  // window; the console queues a buffer-size record for the program. (Wine 8 cannot resize a
  // pseudo console itself.)
  void resize(SHORT cols, SHORT rows);

  COORD bufferSize() const;
  // The part of the buffer the user sees, 0-based as the console gives it.
  SMALL_RECT visibleArea() const;
  Screen screen() const;
  // Single readings, for the cells a test looks at one by one.
  Cell cell(int row, int col) const;  // 1-based
  std::string rowText(int row, int first = 1, int last = 0) const;
  Pos cursor() const;
  DWORD inputMode() const;
  // What is still in the input queue, left for whatever reads it next.
  std::vector<INPUT_RECORD> queued() const;
  // The most memory the program has held in RAM so far.
  SIZE_T peakWorkingSet() const;
  ConsoleModes modes() const;
  // As they were just before the program started.
  const ConsoleModes& modesBefore() const { return modesBefore_; }
  std::string screenDump(int rows = 30) const { return screen().dump(rows); }

  // Polls until pred() holds (true) or the deadline passes (false).
  bool waitUntil(const std::function<bool()>& pred, milliseconds timeout = kDeadline) const;
  // Until cells and cursor have stayed the same for `quiet`; false if the deadline passes first.
  bool waitQuiet(milliseconds quiet = kQuiet, milliseconds timeout = kDeadline) const;
  ExitStatus waitExit(milliseconds timeout = kDeadline);
  bool running() const;
  // From the program's start to its end, as the system counts them.
  milliseconds lifetime() const;

  std::string stdoutText() const;
  std::string stderrText() const;

 private:
  void close();
  void makePseudoConsole();
  void startProgram();
  void startHolder();
  PROCESS_INFORMATION launch(std::wstring line, const HANDLE (&streams)[3], DWORD flags);
  void attach(DWORD pid);
  void drainOutput();

  ConsoleOptions options_;
  HPCON console_ = nullptr;
  HANDLE inputWrite_ = nullptr;  // the pseudo console's own input and output pipes
  HANDLE outputRead_ = nullptr;
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE holder_ = nullptr;
  HANDLE in_ = INVALID_HANDLE_VALUE;  // the attached console's input queue and screen buffer
  HANDLE out_ = INVALID_HANDLE_VALUE;
  ConsoleModes modesBefore_;
  std::wstring stdoutPath_, stderrPath_;
  std::thread drain_;
};

// The driver's own executable, started with this argument, idles until it is killed: it holds the
// pseudo console before the program starts (see ConsoleSession). Its main must honour it.
inline constexpr const char* kHoldArgument = "--hold-console";
int holdConsole();

// Between UTF-8, as the tests write text, and the UTF-16 of the system's calls.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& wide);

// Key records as a keyboard makes them.
INPUT_RECORD keyRecord(bool down, WORD vk, WORD scan, wchar_t ch, DWORD state);

}  // namespace e2e
