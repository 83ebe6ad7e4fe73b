/*
 * Runs a program on a pseudo console of its own and lets a test type to it, read its screen and
 * collect its exit status. Setting up a session creates the pseudo console and a job, starts an
 * idle holder process, attaches the driver to that console, prepares the screen, and then launches
 * the program. From there on, input goes in as console records and the screen is read back through
 * the console API; the rendered pipe output is discarded. A process attaches to one console at a
 * time, so the attachment is shared by the whole test process. Rows and columns count from 1 here
 * and are converted at each API call.
 */
#include "ConsoleDriver.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Attempts in total, the first included: after the fifth failure the exception goes to the caller.
constexpr int kStartAttempts = 5;

// Takes the error code from GetLastError itself, so it must follow the failed call before anything
// else overwrites that code.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " failed with error " + std::to_string(GetLastError()));
}

// Wine shows the host's root as drive Z:, so a path from the build tree works as it is.
std::wstring windowsPath(const std::string& path) {
  // "/build/velmora" becomes "Z:\build\velmora"; a path that does not start with a slash is
  // returned unchanged.
  std::wstring wide = widen(path);
  if (!wide.starts_with(L"/")) return wide;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + wide;
}

// Every part is quoted, so an argument with blanks stays one argument and an empty one is not
// lost: prog with "--ujlap" and "a b" gives "prog" "--ujlap" "a b".
std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& arg : args) line += L" \"" + widen(arg) + L"\"";
  return line;
}

std::wstring tempFile() {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  // With 0 as the unique number the call also creates the file, which reserves the name; close()
  // deletes it.
  if (GetTempPathW(MAX_PATH, dir) == 0 || GetTempFileNameW(dir, L"vel", 0, path) == 0) {
    fail("GetTempFileName");
  }
  return path;
}

HANDLE inheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  // TRUE marks the handle as inheritable; without that the child could not use it as a standard
  // stream. The caller closes its own copy.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFile " + narrow(path));
  return h;
}

// CONIN$ and CONOUT$ mean the console this process is attached to at the moment of the call, so
// attach() must have got that far first.
HANDLE openConsole(const wchar_t* name, BOOL inheritable = FALSE) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, inheritable};
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &sa, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFile " + narrow(name));
  return h;
}

// TRUE says the event is dealt with, so the default handler, which would end the process, is not
// reached.
BOOL WINAPI ignoreControlEvent(DWORD) { return TRUE; }

HANDLE inheritableConsole(const wchar_t* name) { return openConsole(name, TRUE); }

// Children of the session go when it does, whatever state they are in.
HANDLE killOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) fail("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the last handle to the job ends every process in it; close() relies on this to stop
  // both the holder and the program.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    fail("SetInformationJobObject");
  }
  return job;
}

// An unset path or a file that cannot be opened reads as empty text. Binary mode keeps "\r\n" as
// the program wrote it, which the expected report patterns spell out.
std::string readFile(const std::wstring& path) {
  if (path.empty()) return {};
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return {};
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Owns a process-thread attribute list holding one pseudo console.
class PseudoConsoleAttribute {
 public:
  explicit PseudoConsoleAttribute(HPCON console) {
    SIZE_T size = 0;
    // This first call only asks for the size of a list with one attribute. It reports failure
    // while doing so, hence the unchecked result.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      fail("InitializeProcThreadAttributeList");
    }
    // For this attribute the value is the console handle itself, not a pointer to it.
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console,
                                   sizeof console, nullptr, nullptr)) {
      fail("UpdateProcThreadAttribute");
    }
  }
  ~PseudoConsoleAttribute() { DeleteProcThreadAttributeList(list_); }
  // No copies: list_ points into storage_, and a second owner would delete the same list again.
  PseudoConsoleAttribute(const PseudoConsoleAttribute&) = delete;
  PseudoConsoleAttribute& operator=(const PseudoConsoleAttribute&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::wstring widen(const std::string& text) {
  // The conversion call rejects a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  // The first call measures, the second fills. The length is passed explicitly, so no terminator
  // is counted or written.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

// Expects size.X * size.Y cells, row after row from the top; cell() indexes them without a further
// check.
Screen::Screen(COORD size, std::vector<CHAR_INFO> cells, Pos cursor)
    : size_(size), cells_(std::move(cells)), cursor_(cursor) {}

Cell Screen::cell(int row, int col) const {
  // A position outside the buffer gives a NUL character with attribute 0 instead of reading past
  // the cells.
  if (row < 1 || row > size_.Y || col < 1 || col > size_.X) return {L'\0', 0};
  // On a screen 80 wide, row 2, column 3 is index 1 * 80 + 2 = 82.
  const CHAR_INFO& c = cells_[static_cast<size_t>(row - 1) * size_.X + (col - 1)];
  return {c.Char.UnicodeChar, c.Attributes};
}

std::string Screen::rowText(int row, int first, int last) const {
  // 0 stands for the last column of the buffer.
  if (last == 0) last = size_.X;
  std::wstring text;
  for (int c = first; c <= last; ++c) text += cell(row, c).ch;
  return narrow(text);
}

std::string Screen::dump(int rows, int first) const {
  std::ostringstream out;
  out << "screen buffer " << size_.X << "x" << size_.Y << ", cursor at row " << cursor_.row
      << ", column " << cursor_.col << "; each row's attributes follow it, @column:attribute\n";
  for (int r = first; r < first + rows && r <= size_.Y; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d", r);
    out << number << "|" << rowText(r) << "| " << std::hex << cell(r, 1).attr;
    for (int c = 2; c <= size_.X; ++c) {
      // An attribute is printed only where it differs from the cell to its left: a row in 70 whose
      // columns from 10 on are 1f ends in "70 @10:1f".
      if (cell(r, c).attr != cell(r, c - 1).attr) {
        out << " @" << std::dec << c << ":" << std::hex << cell(r, c).attr;
      }
    }
    out << std::dec << "\n";
  }
  return out.str();
}

bool Screen::operator==(const Screen& other) const {
  // The sizes are compared before the cells because std::equal takes the length from the first
  // range alone and would run past a shorter second one.
  return cursor_ == other.cursor_ && size_.X == other.size_.X && size_.Y == other.size_.Y &&
         std::equal(cells_.begin(), cells_.end(), other.cells_.begin(),
                    [](const CHAR_INFO& a, const CHAR_INFO& b) {
                      return a.Char.UnicodeChar == b.Char.UnicodeChar &&
                             a.Attributes == b.Attributes;
                    });
}

std::ostream& operator<<(std::ostream& os, const ConsoleModes& m) {
  return os << std::hex << "input mode " << m.input << ", output mode " << m.output
            << ", text attribute " << m.textAttr << std::dec << ", cursor size " << m.cursorSize
            << (m.cursorVisible ? ", visible" : ", hidden") << ", code pages " << m.inputCodePage
            << " in, " << m.outputCodePage << " out";
}

std::string describe(const ExitStatus& status) {
  if (!status.exited) return "still running";
  char text[32];
  // Both notations, since small statuses read best in decimal and system failure codes in
  // hexadecimal: 201 gives "exit status 201 (0x000000C9)".
  std::snprintf(text, sizeof text, "exit status %lu (0x%08lX)", status.code, status.code);
  return text;
}

int holdConsole() {
  // A Ctrl+C meant for the program reaches this process as well; if it ended here, the console
  // would lose its holder.
  SetConsoleCtrlHandler(ignoreControlEvent, TRUE);
  Sleep(INFINITE);
  return 0;
}

// One event only: a full keystroke takes two records, one with `down` true and one with it false.
INPUT_RECORD keyRecord(bool down, WORD vk, WORD scan, wchar_t ch, DWORD state) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.wVirtualScanCode = scan;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

// With many sessions at once, and only then, wine now and then fails a step of the set-up:
// CreateProcess with an internal error (a few times in ten thousand starts here),
// CreatePseudoConsole with an invalid-function error (more rarely still). Until the program is
// started nothing of it has run, so the whole set-up is tried again on a fresh console.
ConsoleSession::ConsoleSession(ConsoleOptions options) : options_(std::move(options)) {
  for (int attempt = 1;; ++attempt) {
    try {
      if (options_.console) makePseudoConsole();
      startProgram();
      return;
    } catch (const std::exception& e) {
      // Read before close(), which sets process_ back to null.
      const bool programStarted = process_ != nullptr;
      close();
      if (programStarted || attempt == kStartAttempts) throw;
      std::fprintf(stderr, "setting up the console: %s; trying again\n", e.what());
      Sleep(50);
    }
  }
}

ConsoleSession::~ConsoleSession() { close(); }

// Leaves the session as a new one, so that a failed set-up can be tried again.
void ConsoleSession::close() {
  // Each handle is put back to its own "none" value, INVALID_HANDLE_VALUE for the console files
  // and null for the rest, so closing twice does nothing the second time.
  const auto release = [](HANDLE& h, HANDLE none) {
    if (h != none) CloseHandle(h);
    h = none;
  };
  // Closing the pseudo console while still attached to it ends this process on the spot (wine
  // does so with status 0), so let go of it first.
  release(out_, INVALID_HANDLE_VALUE);
  release(in_, INVALID_HANDLE_VALUE);
  FreeConsole();
  // The drain thread is still reading at this point, so the last output of the closing console has
  // somewhere to go; the close is also what ends that thread's loop.
  if (console_ != nullptr) ClosePseudoConsole(console_);
  console_ = nullptr;
  // The last handle to the job: the holder and the program end here if they still run.
  release(job_, nullptr);
  release(process_, nullptr);
  release(holder_, nullptr);
  release(inputWrite_, nullptr);
  // Joined before outputRead_ is closed, because the thread reads from that handle. After a failed
  // set-up there may be no thread to join.
  if (drain_.joinable()) drain_.join();
  release(outputRead_, nullptr);
  for (std::wstring* path : {&stdoutPath_, &stderrPath_}) {
    if (!path->empty()) DeleteFileW(path->c_str());
    path->clear();
  }
}

void ConsoleSession::makePseudoConsole() {
  HANDLE inputRead = nullptr;
  HANDLE outputWrite = nullptr;
  // The pseudo console gets the read end of the input pipe and the write end of the output pipe;
  // the session keeps the opposite ends.
  if (!CreatePipe(&inputRead, &inputWrite_, nullptr, 0) ||
      !CreatePipe(&outputRead_, &outputWrite, nullptr, 0)) {
    fail("CreatePipe");
  }
  const HRESULT hr = CreatePseudoConsole(COORD{options_.cols, options_.rows}, inputRead,
                                         outputWrite, 0, &console_);
  // The pseudo console holds its own copies of its ends.
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  // The error comes back as an HRESULT and not through GetLastError, so fail() would report the
  // wrong number.
  if (FAILED(hr)) {
    throw std::runtime_error("CreatePseudoConsole failed with " + std::to_string(hr));
  }
  // The pseudo console renders its screen to this pipe and stalls when nobody reads it.
  drain_ = std::thread([this] { drainOutput(); });
}

void ConsoleSession::drainOutput() {
  char buf[4096];
  DWORD got = 0;
  // The bytes are thrown away, as the tests read the screen through the console API. The loop ends
  // when the pipe's write end is gone.
  while (ReadFile(outputRead_, buf, sizeof buf, &got, nullptr) && got > 0) {
  }
}

// Starts `line` suspended in the session's job, on the pseudo console if there is one, with the
// given standard handles (all null: the console's own).
PROCESS_INFORMATION ConsoleSession::launch(std::wstring line, const HANDLE (&streams)[3],
                                           DWORD flags) {
  // Declared out here so that the attribute list outlives the CreateProcessW call that reads it.
  std::unique_ptr<PseudoConsoleAttribute> attribute;
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  if (console_ != nullptr) {
    attribute = std::make_unique<PseudoConsoleAttribute>(console_);
    si.lpAttributeList = attribute->get();
  }
  // Only the first handle is looked at: the three must be given together or left null together.
  const bool inherit = streams[0] != nullptr;
  if (inherit) {
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = streams[0];
    si.StartupInfo.hStdOutput = streams[1];
    si.StartupInfo.hStdError = streams[2];
  }
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, which is why `line` is a
  // modifiable copy.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit,
                      flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                      &si.StartupInfo, &pi)) {
    fail("CreateProcess " + narrow(line));
  }
  // The process is still suspended, so neither it nor a child of its own can run outside the job.
  if (!AssignProcessToJobObject(job_, pi.hProcess)) {
    // The clean-up calls below may change the last error, so it is saved here and put back for
    // fail().
    const DWORD error = GetLastError();
    // Still suspended, and outside the job that would end it.
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetLastError(error);
    fail("AssignProcessToJobObject");
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  // The process handle passes to the caller, which has to close it.
  return pi;
}

// A process attaches only to a console that a running process holds, and the screen must be
// prepared before the program starts: a holder process (this one, idle) keeps the pseudo console
// for the driver to attach to first.
void ConsoleSession::startHolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const HANDLE none[3] = {nullptr, nullptr, nullptr};
  const PROCESS_INFORMATION pi = launch(commandLine(self, {kHoldArgument}), none, 0);
  // Stored before attaching, so that close() releases it if attach() throws.
  holder_ = pi.hProcess;
  attach(pi.dwProcessId);
}

void ConsoleSession::startProgram() {
  // Comes first, because launch() puts the holder and the program into this job.
  job_ = killOnCloseJob();
  if (console_ != nullptr) {
    startHolder();
    if (options_.prepare) options_.prepare(out_);
    if (!options_.typeahead.empty()) send(options_.typeahead);
    // Taken after `prepare` and before the program starts, so it is the state the program finds
    // and should be compared with afterwards.
    modesBefore_ = modes();
  }
  HANDLE streams[3] = {nullptr, nullptr, nullptr};
  // Without a console there is nothing else to connect the streams to, so they are captured even
  // if the options did not ask for it.
  if (options_.captureStreams || console_ == nullptr) {
    stdoutPath_ = tempFile();
    stderrPath_ = tempFile();
    // Reading from NUL gives end of file at once.
    streams[0] = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    streams[1] = inheritableFile(stdoutPath_, GENERIC_WRITE, CREATE_ALWAYS);
    streams[2] = inheritableFile(stderrPath_, GENERIC_WRITE, CREATE_ALWAYS);
  } else {
    // As a shell on the console gives them: every stream is the console.
    streams[0] = inheritableConsole(L"CONIN$");
    streams[1] = inheritableConsole(L"CONOUT$");
    streams[2] = inheritableConsole(L"CONOUT$");
  }
  // DETACHED_PROCESS keeps the program from inheriting the console of the test process, which
  // would defeat a run without one.
  const PROCESS_INFORMATION pi = launch(commandLine(windowsPath(options_.program), options_.args),
                                        streams, console_ != nullptr ? 0 : DETACHED_PROCESS);
  // The child has inherited its own copies.
  for (HANDLE h : streams) CloseHandle(h);
  process_ = pi.hProcess;
}

void ConsoleSession::attach(DWORD pid) {
  // AttachConsole fails while the process still has a console.
  FreeConsole();
  const auto deadline = Clock::now() + kDeadline;
  // The holder may not be connected to its console yet when CreateProcess returns, so the attempt
  // is repeated every 10 ms until the deadline.
  while (!AttachConsole(pid)) {
    if (Clock::now() > deadline) fail("AttachConsole");
    Sleep(10);
  }
  // A Ctrl+C sent to the program reaches every process on its console, this one too. A handler,
  // not the ignore flag: children inherit that flag and would ignore Ctrl+C as well.
  SetConsoleCtrlHandler(ignoreControlEvent, TRUE);
  in_ = openConsole(L"CONIN$");
  out_ = openConsole(L"CONOUT$");
  // A width of 0 leaves the buffer as the pseudo console made it. A larger buffer has to be set
  // before the window is moved, since the window must lie inside it.
  if (options_.buffer.X > 0 && !SetConsoleScreenBufferSize(out_, options_.buffer)) {
    fail("SetConsoleScreenBufferSize");
  }
  // The edges are inclusive: left 5 with 80 columns gives right 84.
  const SMALL_RECT window{options_.windowLeft, options_.windowTop,
                          static_cast<SHORT>(options_.windowLeft + options_.cols - 1),
                          static_cast<SHORT>(options_.windowTop + options_.rows - 1)};
  if ((options_.windowTop > 0 || options_.windowLeft > 0) &&
      !SetConsoleWindowInfo(out_, TRUE, &window)) {
    fail("SetConsoleWindowInfo");
  }
}

void ConsoleSession::send(const std::vector<INPUT_RECORD>& records) {
  DWORD written = 0;
  // The records go straight into the console's input queue, ahead of any reader; a partial write
  // counts as a failure.
  if (!WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written) ||
      written != records.size()) {
    fail("WriteConsoleInput");
  }
}

void ConsoleSession::write(Pos at, Cell cell) {
  CHAR_INFO info{};
  info.Char.UnicodeChar = cell.ch;
  info.Attributes = cell.attr;
  const SHORT x = static_cast<SHORT>(at.col - 1);
  const SHORT y = static_cast<SHORT>(at.row - 1);
  // A region of one cell, so its neighbours and the cursor stay as they are.
  SMALL_RECT region{x, y, x, y};
  if (!WriteConsoleOutputW(out_, &info, COORD{1, 1}, COORD{0, 0}, &region)) {
    fail("WriteConsoleOutput");
  }
}

void ConsoleSession::resize(SHORT cols, SHORT rows) {
  // The visible area must fit in the buffer at every step.
  const SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
  const COORD size = bufferSize();
  // From 80x25 to 60x20 the window shrinks before the buffer; back to 80x25 the buffer grows first
  // and the window follows.
  const bool shrinking = cols < size.X || rows < size.Y;
  if (shrinking && !SetConsoleWindowInfo(out_, TRUE, &window)) fail("SetConsoleWindowInfo");
  if (!SetConsoleScreenBufferSize(out_, COORD{cols, rows})) fail("SetConsoleScreenBufferSize");
  if (!shrinking && !SetConsoleWindowInfo(out_, TRUE, &window)) fail("SetConsoleWindowInfo");
}

COORD ConsoleSession::bufferSize() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out_, &info);
  return info.dwSize;
}

SMALL_RECT ConsoleSession::visibleArea() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out_, &info);
  return info.srWindow;
}

// Reads the live console with two separate calls; use screen() where many cells are to be looked
// at together.
Cell ConsoleSession::cell(int row, int col) const {
  const COORD at{static_cast<SHORT>(col - 1), static_cast<SHORT>(row - 1)};
  Cell c;
  DWORD n = 0;
  ReadConsoleOutputCharacterW(out_, &c.ch, 1, at, &n);
  ReadConsoleOutputAttribute(out_, &c.attr, 1, at, &n);
  return c;
}

std::string ConsoleSession::rowText(int row, int first, int last) const {
  if (last == 0) last = bufferSize().X;
  std::wstring text(static_cast<size_t>(last - first + 1), L' ');
  DWORD n = 0;
  ReadConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(text.size()),
                              COORD{static_cast<SHORT>(first - 1), static_cast<SHORT>(row - 1)},
                              &n);
  // Keeps only the characters the console delivered.
  text.resize(n);
  return narrow(text);
}

Pos ConsoleSession::cursor() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out_, &info);
  // The console counts from 0 and within the whole buffer, not within the visible window.
  return {info.dwCursorPosition.Y + 1, info.dwCursorPosition.X + 1};
}

DWORD ConsoleSession::inputMode() const {
  DWORD mode = 0;
  GetConsoleMode(in_, &mode);
  return mode;
}

std::vector<INPUT_RECORD> ConsoleSession::queued() const {
  DWORD n = 0;
  if (!GetNumberOfConsoleInputEvents(in_, &n)) fail("GetNumberOfConsoleInputEvents");
  std::vector<INPUT_RECORD> records(n);
  // Peeking leaves the records in the queue for the program. It may take some between the two
  // calls, so the vector is cut to the number actually seen.
  if (n > 0 && !PeekConsoleInputW(in_, records.data(), n, &n)) fail("PeekConsoleInput");
  records.resize(n);
  return records;
}

SIZE_T ConsoleSession::peakWorkingSet() const {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!K32GetProcessMemoryInfo(process_, &counters, sizeof counters)) fail("GetProcessMemoryInfo");
  return counters.PeakWorkingSetSize;
}

ConsoleModes ConsoleSession::modes() const {
  ConsoleModes m;
  GetConsoleMode(in_, &m.input);
  GetConsoleMode(out_, &m.output);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out_, &info);
  m.textAttr = info.wAttributes;
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(out_, &cursor);
  m.cursorSize = cursor.dwSize;
  m.cursorVisible = cursor.bVisible;
  // The code page calls take no handle: they answer for the console this process is attached to.
  m.inputCodePage = GetConsoleCP();
  m.outputCodePage = GetConsoleOutputCP();
  return m;
}

Screen ConsoleSession::screen() const {
  const COORD size = bufferSize();
  std::vector<CHAR_INFO> cells(static_cast<size_t>(size.X) * static_cast<size_t>(size.Y));
  // One call reads at most 64 KiB of cells.
  const SHORT chunk = static_cast<SHORT>(std::max(1, 8000 / std::max<int>(1, size.X)));
  for (SHORT top = 0; top < size.Y; top = static_cast<SHORT>(top + chunk)) {
    // The last read takes the rows left over: 250 rows in chunks of 100 are read as 100, 100 and
    // 50.
    const SHORT n = std::min<SHORT>(chunk, static_cast<SHORT>(size.Y - top));
    SMALL_RECT region{0, top, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(top + n - 1)};
    ReadConsoleOutputW(out_, cells.data() + static_cast<size_t>(top) * size.X, COORD{size.X, n},
                       COORD{0, 0}, &region);
  }
  return Screen(size, std::move(cells), cursor());
}

bool ConsoleSession::waitUntil(const std::function<bool()>& pred, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before the clock, so it is tried at least once and once more after the
  // last pause.
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    Sleep(10);
  }
  return true;
}

bool ConsoleSession::waitQuiet(milliseconds quiet, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  Screen last = screen();
  auto since = Clock::now();
  // Any change of text, attributes, cursor or size starts the quiet period again, while the
  // overall deadline stays. A timeout shorter than `quiet` therefore cannot succeed on a still
  // screen.
  while (Clock::now() - since < quiet) {
    if (Clock::now() > deadline) return false;
    Sleep(10);
    if (Screen now = screen(); !(now == last)) {
      last = std::move(now);
      since = Clock::now();
    }
  }
  return true;
}

ExitStatus ConsoleSession::waitExit(milliseconds timeout) {
  ExitStatus status;
  // Running out of time does not end the program; the untouched status tells the caller that no
  // exit was seen.
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return status;
  }
  status.exited = GetExitCodeProcess(process_, &status.code) != 0;
  return status;
}

// A timeout of 0 only polls.
bool ConsoleSession::running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

// Only meaningful once the program has ended, because the exit time is not defined before that.
// 25,000,000 ticks between the two times give 2500 ms.
milliseconds ConsoleSession::lifetime() const {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process_, &created, &exited, &kernel, &user)) fail("GetProcessTimes");
  auto ticks = [](const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // In units of 100 ns.
  return milliseconds(static_cast<long long>((ticks(exited) - ticks(created)) / 10000));
}

// Empty when the streams were not captured, as no path is set then. The file is read anew at each
// call, so wait for the exit first to get the full text.
std::string ConsoleSession::stdoutText() const { return readFile(stdoutPath_); }
std::string ConsoleSession::stderrText() const { return readFile(stderrPath_); }

}  // namespace e2e
