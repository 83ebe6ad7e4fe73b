// The console on Windows: the console's screen buffer and its input records
// behind the back-end seam. The model's cells are written as cells, never as
// text, so the console's own line-feed, wrap and scroll rules never apply.
#include "console/windows/WindowsConsole.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "console/CodePage.h"
#include "console/PlatformConsole.h"
#include "console/ScreenDamage.h"
#include "console/ScreenLimits.h"
#include "console/keys/WindowsKeys.h"

namespace console {
namespace {

static_assert(win::kRightAltPressed == RIGHT_ALT_PRESSED &&
              win::kLeftAltPressed == LEFT_ALT_PRESSED &&
              win::kRightCtrlPressed == RIGHT_CTRL_PRESSED &&
              win::kLeftCtrlPressed == LEFT_CTRL_PRESSED && win::kShiftPressed == SHIFT_PRESSED &&
              win::kNumLockOn == NUMLOCK_ON && win::kEnhancedKey == ENHANCED_KEY);
static_assert(win::kVkShift == VK_SHIFT && win::kVkControl == VK_CONTROL &&
              win::kVkMenu == VK_MENU && win::kVkNumpad0 == VK_NUMPAD0 &&
              win::kVkNumpad9 == VK_NUMPAD9 && win::kVkOemMinus == VK_OEM_MINUS);

// Every call on the console goes through here, so that a test can count them.
std::atomic<int> consoleCalls{0};

template <typename F, typename... Args>
auto call(F* function, Args... args) {
  consoleCalls.fetch_add(1, std::memory_order_relaxed);
  return function(args...);
}

// The status Windows programs end with on Ctrl+C.
constexpr UINT kControlCExit = 0xC000013A;

// Keys, not text: no line input, no echo, no VT sequences in place of
// records, no mouse. Processed input stays on, so that Ctrl+C and
// Ctrl+Break are control events; window input reports a resized buffer.
constexpr DWORD kInputOff =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
constexpr DWORD kInputOn = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;

// Large CHAR_INFO buffers fail on older consoles: at most this many cells
// go in one call.
constexpr int kCellsPerCall = 8000;

// Records that are no key (focus, key-ups, mouse) may be queued by the
// thousand: they are looked at this many a call.
constexpr DWORD kRecordsPerPeek = 512;

// What is given back on every way out. Read by the control handler, which
// runs on a thread of its own.
struct Saved {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0;
  WORD attributes = 0x07;
  // Only a failure report writes text in colours of its own.
  std::atomic<bool> attributesChanged{false};
};
Saved saved;

void restore() {
  call(SetConsoleMode, saved.in, saved.inputMode);
  if (saved.attributesChanged.exchange(false)) {
    call(SetConsoleTextAttribute, saved.out, saved.attributes);
  }
}

// The control handler runs on a thread of its own, at any moment: it takes
// this lock, which the program's thread holds while it writes, so that a
// write statement under way ends before the cursor is placed and none comes
// after it. A console that holds its output (a selection under way) does not
// hold up the end for more than this.
std::timed_mutex outputLock;
constexpr std::chrono::milliseconds kWriteWait{250};

// How each code page 852 byte appears in a cell. Control bytes are shown as
// "?", as on a terminal.
const std::array<WCHAR, 256>& cellCharacters() {
  static const std::array<WCHAR, 256> chars = [] {
    std::array<WCHAR, 256> c{};
    for (int b = 0; b < 256; ++b) {
      char32_t ch = cp852ToUnicode(static_cast<std::uint8_t>(b));
      c[b] = ch < 0x20 || ch == 0x7F ? L'?' : static_cast<WCHAR>(ch);
    }
    return c;
  }();
  return chars;
}

// The console's screen buffer as last read: its size and the part shown.
struct Buffer {
  COORD size{80, 25};
  SMALL_RECT visible{0, 0, 79, 24};
};

Buffer bufferOf(const CONSOLE_SCREEN_BUFFER_INFO& csbi) { return {csbi.dwSize, csbi.srWindow}; }

// One way (columns or rows) of the part of the buffer the model holds: at most kMaxScreenSide
// cells, the buffer's first ones, where WINDOW counts from, and the visible area's, the window
// before any WINDOW, wherever that lies. Where the visible area reaches beyond the buffer's
// first kMaxScreenSide cells, it takes the model's last cells. Counted from 1 both in the model
// and in the buffer.
struct Axis {
  int length = 1;  // the model's cells
  int head = 1;    // the model's cells 1..head are the buffer's 1..head
  int tail = 2;    // the buffer's cell of the model's head + 1, the rest following it
  int toBuffer(int cell) const { return cell <= head ? cell : tail + (cell - head - 1); }
};

Axis axisOf(int bufferSide, int visibleFirst, int visibleLast) {
  const int length = std::clamp(bufferSide, 1, kMaxScreenSide);
  if (visibleLast <= length) return {length, length, length + 1};
  const int shown = std::min(visibleLast - visibleFirst + 1, length);
  return {length, length - shown, visibleLast - shown + 1};
}

// Calls f(first, last) for each run of the model's cells first..last that is one run in the
// buffer too: at most two.
template <typename F>
void forEachRun(const Axis& axis, int first, int last, F f) {
  if (first <= axis.head) f(first, std::min(last, axis.head));
  if (last > axis.head) f(std::max(first, axis.head + 1), last);
}

class WindowsConsole final : public Backend {
 public:
  WindowsConsole(HANDLE in, HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& csbi)
      : in_(in),
        out_(out),
        buffer_(bufferOf(csbi)),
        // Fixed at the start, as the model's size is.
        columns_(axisOf(csbi.dwSize.X, csbi.srWindow.Left + 1, csbi.srWindow.Right + 1)),
        rows_(axisOf(csbi.dwSize.Y, csbi.srWindow.Top + 1, csbi.srWindow.Bottom + 1)),
        cursorShown_(csbi.dwCursorPosition) {}

  Rect screenSize() override { return {1, 1, columns_.length, rows_.length}; }
  Rect visibleArea() override;
  bool show(const Screen& screen) override;
  void forget() override;
  InputEvent wait(int timeoutMs) override;
  ~WindowsConsole() override;
  void finish() override;
  void prepareFailureReport(std::uint8_t attr) override;
  // On Ctrl+C, Ctrl+Break or the window's closing: the cursor after the last
  // text written, and nothing written from now on. Under outputLock.
  void endNow() {
    placeCursor();
    ended_ = true;
  }

 private:
  bool readBuffer();
  bool writeCells(const Screen& screen, const Rect& box, COORD origin);
  bool writePart(const Screen& screen, Rect box);
  bool writeAll(const Screen& screen, const std::vector<Rect>& damage);
  void placeCursor();
  void placeCursorLocked() {
    const std::lock_guard<std::timed_mutex> lock(outputLock);
    placeCursor();
  }
  void takeRecord(const INPUT_RECORD& record);
  enum class Read : std::uint8_t { kRecords, kTimeout, kGone };
  Read readRecords(int timeoutMs, ULONGLONG end);

  HANDLE in_, out_;
  Buffer buffer_;
  Axis columns_, rows_;
  // The cursor is seen only at a wait and after the end: it is placed then,
  // where the last write statement left it.
  COORD cursorWanted_{0, 0};
  bool cursorPending_ = false;
  std::optional<COORD> cursorShown_;
  win::KeyState keys_;
  std::deque<InputEvent> pending_;
  std::array<INPUT_RECORD, kRecordsPerPeek> peeked_{};
  std::vector<CHAR_INFO> cells_;
  bool ended_ = false;
};

// The back end the control handler finds, set and cleared under outputLock.
std::atomic<WindowsConsole*> liveConsole{nullptr};

// After the normal end or a control event the handler no longer finds the
// back end, and this takes no lock: the process's static destructors may run
// on the handler's thread once the program's thread, perhaps holding it, was
// ended. Otherwise the wait is bounded, as the handler's is.
WindowsConsole::~WindowsConsole() {
  if (liveConsole.load() != this) return;
  const std::unique_lock<std::timed_mutex> lock(outputLock, kWriteWait);
  liveConsole = nullptr;
}

void WindowsConsole::finish() {
  {
    const std::lock_guard<std::timed_mutex> lock(outputLock);
    placeCursor();
    // Where the next program's text starts: a Ctrl+C from now on moves nothing.
    liveConsole = nullptr;
  }
  restore();
}

// Tests hold the control handler up before the end.
std::atomic<DWORD> controlEndDelay{0};

BOOL WINAPI onControl(DWORD event) {
  {
    const std::unique_lock<std::timed_mutex> lock(outputLock, kWriteWait);
    if (WindowsConsole* console = lock.owns_lock() ? liveConsole.exchange(nullptr) : nullptr) {
      console->endNow();
    }
    // Under the lock, as a failure report's colours are set: they are set
    // before this and given back here, or find the run ended and stay unset.
    restore();
  }
  if (const DWORD ms = controlEndDelay.load()) Sleep(ms);
  // Closing the window is an end like a hang-up; Ctrl+C and Ctrl+Break end
  // the program as they end any Windows program.
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kControlCExit : 1);
}

// The visible area is the model's last cells each way where it lies beyond the first ones.
Rect WindowsConsole::visibleArea() {
  const SMALL_RECT& v = buffer_.visible;
  auto inModel = [](const Axis& axis, int first, int last) {
    return axis.head == axis.length
               ? std::pair{std::clamp(first, 1, axis.length), std::clamp(last, 1, axis.length)}
               : std::pair{axis.head + 1, axis.length};
  };
  const auto [x1, x2] = inModel(columns_, v.Left + 1, v.Right + 1);
  const auto [y1, y2] = inModel(rows_, v.Top + 1, v.Bottom + 1);
  return {x1, y1, x2, y2};
}

// False when the console is gone.
bool WindowsConsole::readBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  if (!call(GetConsoleScreenBufferInfo, out_, &csbi)) return false;
  buffer_ = bufferOf(csbi);
  return true;
}

void WindowsConsole::forget() {
  const std::lock_guard<std::timed_mutex> lock(outputLock);
  // After a resize: the size again, and the cursor as the console may have moved it.
  readBuffer();
  cursorShown_.reset();
  cursorPending_ = true;
}

// The model's cells of `box` into the buffer from `origin` on (counted from 1), in as few calls
// as the console allows.
bool WindowsConsole::writeCells(const Screen& screen, const Rect& box, COORD origin) {
  const auto& chars = cellCharacters();
  const int rowsPerCall = std::max(1, kCellsPerCall / box.width());
  for (int top = box.y1; top <= box.y2; top += rowsPerCall) {
    const int bottom = std::min(box.y2, top + rowsPerCall - 1);
    cells_.clear();
    for (int y = top; y <= bottom; ++y) {
      for (int x = box.x1; x <= box.x2; ++x) {
        const Cell& cell = screen.at(x, y);
        CHAR_INFO info{};
        info.Char.UnicodeChar = chars[cell.ch];
        info.Attributes = cell.attr;
        cells_.push_back(info);
      }
    }
    const COORD size{static_cast<SHORT>(box.width()), static_cast<SHORT>(bottom - top + 1)};
    const int x0 = origin.X - 1;
    const int y0 = origin.Y - 1 + (top - box.y1);
    SMALL_RECT region{static_cast<SHORT>(x0), static_cast<SHORT>(y0),
                      static_cast<SHORT>(x0 + size.X - 1), static_cast<SHORT>(y0 + size.Y - 1)};
    if (!call(WriteConsoleOutputW, out_, cells_.data(), size, COORD{0, 0}, &region)) return false;
  }
  return true;
}

// What fits in the buffer as last read of the model's cells `box`, which are one rectangle in the
// buffer too.
bool WindowsConsole::writePart(const Screen& screen, Rect box) {
  const int left = columns_.toBuffer(box.x1);
  const int top = rows_.toBuffer(box.y1);
  box.x2 = std::min(box.x2, box.x1 + buffer_.size.X - left);
  box.y2 = std::min(box.y2, box.y1 + buffer_.size.Y - top);
  if (box.x1 > box.x2 || box.y1 > box.y2) return true;
  return writeCells(screen, box, COORD{static_cast<SHORT>(left), static_cast<SHORT>(top)});
}

bool WindowsConsole::writeAll(const Screen& screen, const std::vector<Rect>& damage) {
  bool written = true;
  for (const Rect& rect : damage) {
    forEachRun(columns_, rect.x1, rect.x2, [&](int x1, int x2) {
      forEachRun(rows_, rect.y1, rect.y2, [&](int y1, int y2) {
        written = written && writePart(screen, {x1, y1, x2, y2});
      });
    });
    if (!written) return false;
  }
  return true;
}

bool WindowsConsole::show(const Screen& screen) {
  const std::lock_guard<std::timed_mutex> lock(outputLock);
  // Ending on a control event: the process goes in a moment.
  if (ended_) return true;
  const std::vector<Rect> damage = damagedRects(screen);
  if (!damage.empty() || screen.cursorMoved()) {
    cursorWanted_ = {static_cast<SHORT>(columns_.toBuffer(screen.screenCursorX()) - 1),
                     static_cast<SHORT>(rows_.toBuffer(screen.screenCursorY()) - 1)};
    cursorPending_ = true;
  }
  if (writeAll(screen, damage)) return true;
  // A write fails where the buffer shrank since it was read: a resize, whose
  // record follows, unless the console itself is gone.
  if (!readBuffer()) return false;
  writeAll(screen, damage);
  return true;
}

void WindowsConsole::placeCursor() {
  if (!cursorPending_) return;
  cursorPending_ = false;
  const COORD want = cursorWanted_;
  if (cursorShown_ && cursorShown_->X == want.X && cursorShown_->Y == want.Y) return;
  // Outside a shrunk buffer it stays where the console keeps it.
  if (want.X >= buffer_.size.X || want.Y >= buffer_.size.Y) return;
  if (call(SetConsoleCursorPosition, out_, want)) cursorShown_ = want;
}

void WindowsConsole::takeRecord(const INPUT_RECORD& r) {
  if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    // A record of the size last read is no resize: the console lost nothing to draw again.
    const COORD size = r.Event.WindowBufferSizeEvent.dwSize;
    if (size.X != buffer_.size.X || size.Y != buffer_.size.Y) {
      pending_.push_back({InputEvent::Kind::kResized, {}});
    }
  } else if (r.EventType == KEY_EVENT) {
    const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
    const win::KeyRecord record{.keyDown = k.bKeyDown != 0,
                                .repeatCount = k.wRepeatCount,
                                .virtualKey = k.wVirtualKeyCode,
                                .scanCode = k.wVirtualScanCode,
                                .unicodeChar = static_cast<char16_t>(k.uChar.UnicodeChar),
                                .controlKeyState = k.dwControlKeyState};
    for (Key key : win::translate(record, keys_)) {
      pending_.push_back({InputEvent::Kind::kKey, key});
    }
  }
  // Mouse, focus and menu records are the console's own business.
}

// The records up to the first that makes an event, and no more: what is
// typed ahead beyond the keys the program reads is for whatever runs next.
// The first is waited for; those queued behind one that makes no event are
// peeked a batch at a time and then read, exactly as many as were used.
WindowsConsole::Read WindowsConsole::readRecords(int timeoutMs, ULONGLONG end) {
  if (timeoutMs >= 0) {
    const ULONGLONG now = GetTickCount64();
    const DWORD woke =
        call(WaitForSingleObject, in_, now >= end ? 0 : static_cast<DWORD>(end - now));
    if (woke == WAIT_TIMEOUT) return Read::kTimeout;
    if (woke != WAIT_OBJECT_0) return Read::kGone;
  }
  INPUT_RECORD record;
  DWORD count = 0;
  if (!call(ReadConsoleInputW, in_, &record, 1, &count)) return Read::kGone;
  if (count == 1) takeRecord(record);
  while (pending_.empty()) {
    if (!call(PeekConsoleInputW, in_, peeked_.data(), kRecordsPerPeek, &count)) return Read::kGone;
    if (count == 0) break;
    DWORD used = 0;
    while (used < count && pending_.empty()) takeRecord(peeked_[used++]);
    // The same records: only this program takes from the queue meanwhile.
    if (!call(ReadConsoleInputW, in_, peeked_.data(), used, &count)) return Read::kGone;
  }
  return Read::kRecords;
}

InputEvent WindowsConsole::wait(int timeoutMs) {
  placeCursorLocked();
  const ULONGLONG end = timeoutMs < 0 ? 0 : GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  while (pending_.empty()) {
    const Read read = readRecords(timeoutMs, end);
    if (read == Read::kTimeout) return {};
    if (read == Read::kGone) return {InputEvent::Kind::kGone, {}};
  }
  InputEvent event = pending_.front();
  pending_.pop_front();
  return event;
}

void WindowsConsole::prepareFailureReport(std::uint8_t attr) {
  const std::lock_guard<std::timed_mutex> lock(outputLock);
  // A control event has given the console back: the process is ending.
  if (ended_) return;
  placeCursor();
  restore();
  // The report goes through the console's own text output where standard
  // error is the console: at the cursor, in the page's colours.
  DWORD mode = 0;
  if (call(GetConsoleMode, GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    saved.attributesChanged = true;
    call(SetConsoleTextAttribute, out_, attr);
  }
}

HANDLE openConsoleFile(const wchar_t* name) {
  return call(CreateFileW, name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
              nullptr, OPEN_EXISTING, 0, nullptr);
}

void closeBoth(HANDLE in, HANDLE out) {
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
}

// Tests make the console refuse the program's input mode.
std::atomic<bool> modesRefused{false};

BOOL setInputMode(HANDLE in, DWORD mode) {
  return modesRefused ? FALSE : call(SetConsoleMode, in, mode);
}

}  // namespace

int consoleCallCount() { return consoleCalls.load(); }

const char kNoConsoleWords[] = "no console to draw on";
const char kGoneWords[] = "the console has gone away";
const char kPlatformKeysHelp[] =
    "  Ctrl+C   ends the program at once, the console restored (also Ctrl+Break)\n";

void refuseConsoleModes() { modesRefused = true; }

void delayControlEndForTests(unsigned ms) { controlEndDelay = ms; }

std::unique_ptr<Backend> openPlatformConsole(ConsoleError& error) {
  error = ConsoleError::kNoConsole;
  // The console itself, not the standard handles, which may be redirected.
  HANDLE in = openConsoleFile(L"CONIN$");
  HANDLE out = openConsoleFile(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  DWORD inputMode = 0;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
      !call(GetConsoleMode, in, &inputMode) || !call(GetConsoleScreenBufferInfo, out, &csbi)) {
    closeBoth(in, out);
    return nullptr;
  }
  saved.in = in;
  saved.out = out;
  saved.inputMode = inputMode;
  saved.attributes = csbi.wAttributes;
  call(SetConsoleCtrlHandler, onControl, TRUE);
  if (!setInputMode(in, (inputMode & ~kInputOff) | kInputOn)) {
    // Nothing was changed: nothing is left behind either.
    call(SetConsoleCtrlHandler, onControl, FALSE);
    saved.in = saved.out = INVALID_HANDLE_VALUE;
    closeBoth(in, out);
    return nullptr;
  }
  error = ConsoleError::kNone;
  auto console = std::make_unique<WindowsConsole>(in, out, csbi);
  const std::lock_guard<std::timed_mutex> lock(outputLock);
  liveConsole = console.get();
  return console;
}

}  // namespace console
