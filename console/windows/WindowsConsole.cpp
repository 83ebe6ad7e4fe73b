// The console on Windows: the console's screen buffer and its input records
// behind the back-end seam. The model's cells are written as cells, never as
// text, so the console's own line-feed, wrap and scroll rules never apply.
#include "console/windows/WindowsConsole.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <optional>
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
              win::kVkNumpad9 == VK_NUMPAD9);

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

BOOL WINAPI onControl(DWORD event) {
  restore();
  // Closing the window is an end like a hang-up; Ctrl+C and Ctrl+Break end
  // the program as they end any Windows program.
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kControlCExit : 1);
}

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

// The console's screen buffer as last read: its size (what WINDOW may use,
// modelled up to kMaxScreenSide each way) and the part shown.
struct Buffer {
  COORD size{80, 25};
  SMALL_RECT visible{0, 0, 79, 24};
};

Buffer bufferOf(const CONSOLE_SCREEN_BUFFER_INFO& csbi) { return {csbi.dwSize, csbi.srWindow}; }

int modelled(int side) { return std::clamp(side, 1, kMaxScreenSide); }

// The part of `box` inside a buffer of `size`; empty when none is.
std::optional<Rect> inside(const Rect& box, COORD size) {
  const Rect part{box.x1, box.y1, std::min<int>(box.x2, size.X), std::min<int>(box.y2, size.Y)};
  if (part.x1 > part.x2 || part.y1 > part.y2) return std::nullopt;
  return part;
}

class WindowsConsole final : public Backend {
 public:
  WindowsConsole(HANDLE in, HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& csbi)
      : in_(in), out_(out), buffer_(bufferOf(csbi)), cursorShown_(csbi.dwCursorPosition) {}

  Rect screenSize() override { return {1, 1, modelled(buffer_.size.X), modelled(buffer_.size.Y)}; }
  Rect visibleArea() override;
  bool show(const Screen& screen) override;
  void forget() override;
  InputEvent wait(int timeoutMs) override;
  void finish() override {
    placeCursor();
    restore();
  }
  void prepareFailureReport(std::uint8_t attr) override;

 private:
  bool readBuffer();
  bool writeCells(const Screen& screen, const Rect& box);
  bool writeAll(const Screen& screen, const std::vector<Rect>& damage);
  void placeCursor();
  void takeRecord(const INPUT_RECORD& record);
  enum class Read : std::uint8_t { kRecord, kTimeout, kGone };
  Read readRecord(int timeoutMs, ULONGLONG end);

  HANDLE in_, out_;
  Buffer buffer_;
  // The cursor is seen only at a wait and after the end: it is placed then,
  // where the last write statement left it.
  COORD cursorWanted_{0, 0};
  bool cursorPending_ = false;
  std::optional<COORD> cursorShown_;
  win::KeyState keys_;
  std::deque<InputEvent> pending_;
  std::vector<CHAR_INFO> cells_;
};

Rect WindowsConsole::visibleArea() {
  const SMALL_RECT& v = buffer_.visible;
  return {modelled(v.Left + 1), modelled(v.Top + 1), modelled(v.Right + 1), modelled(v.Bottom + 1)};
}

// False when the console is gone.
bool WindowsConsole::readBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  if (!call(GetConsoleScreenBufferInfo, out_, &csbi)) return false;
  buffer_ = bufferOf(csbi);
  return true;
}

void WindowsConsole::forget() {
  // After a resize: the size again, and the cursor as the console may have moved it.
  readBuffer();
  cursorShown_.reset();
  cursorPending_ = true;
}

// The model's cells of `box` in as few calls as the console allows.
bool WindowsConsole::writeCells(const Screen& screen, const Rect& box) {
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
    SMALL_RECT region{static_cast<SHORT>(box.x1 - 1), static_cast<SHORT>(top - 1),
                      static_cast<SHORT>(box.x2 - 1), static_cast<SHORT>(bottom - 1)};
    if (!call(WriteConsoleOutputW, out_, cells_.data(), size, COORD{0, 0}, &region)) return false;
  }
  return true;
}

// What fits of the damage in the buffer as last read.
bool WindowsConsole::writeAll(const Screen& screen, const std::vector<Rect>& damage) {
  for (const Rect& rect : damage) {
    const std::optional<Rect> part = inside(rect, buffer_.size);
    if (part && !writeCells(screen, *part)) return false;
  }
  return true;
}

bool WindowsConsole::show(const Screen& screen) {
  const std::vector<Rect> damage = damagedRects(screen);
  if (!damage.empty() || screen.cursorMoved()) {
    cursorWanted_ = {static_cast<SHORT>(screen.screenCursorX() - 1),
                     static_cast<SHORT>(screen.screenCursorY() - 1)};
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
    pending_.push_back({InputEvent::Kind::kResized, {}});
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

// One record from the queue, and no more: what is typed ahead beyond the
// keys the program reads is for whatever runs next.
WindowsConsole::Read WindowsConsole::readRecord(int timeoutMs, ULONGLONG end) {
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
  return Read::kRecord;
}

InputEvent WindowsConsole::wait(int timeoutMs) {
  placeCursor();
  const ULONGLONG end = timeoutMs < 0 ? 0 : GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  while (pending_.empty()) {
    const Read read = readRecord(timeoutMs, end);
    if (read == Read::kTimeout) return {};
    if (read == Read::kGone) return {InputEvent::Kind::kGone, {}};
  }
  InputEvent event = pending_.front();
  pending_.pop_front();
  return event;
}

void WindowsConsole::prepareFailureReport(std::uint8_t attr) {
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
  return std::make_unique<WindowsConsole>(in, out, csbi);
}

}  // namespace console
