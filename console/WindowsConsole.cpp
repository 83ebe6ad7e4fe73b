// The console on Windows: the console's screen buffer and its input records
// behind the back-end seam. The model's cells are written as cells, never as
// text, so the console's own line-feed, wrap and scroll rules never apply.
#include <windows.h>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "console/CodePage.h"
#include "console/PlatformConsole.h"
#include "console/ScreenDamage.h"
#include "console/WindowsKeys.h"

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
};
Saved saved;

void restore() {
  SetConsoleMode(saved.in, saved.inputMode);
  SetConsoleTextAttribute(saved.out, saved.attributes);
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

class WindowsConsole final : public Backend {
 public:
  WindowsConsole(HANDLE in, HANDLE out) : in_(in), out_(out) {}

  Rect screenSize() override { return bufferInfo().size; }
  Rect visibleArea() override { return bufferInfo().visible; }
  bool show(const Screen& screen) override;
  void forget() override {}
  InputEvent wait(int timeoutMs) override;
  void finish() override { restore(); }
  void prepareFailureReport(std::uint8_t attr) override;

 private:
  struct BufferInfo {
    Rect size{1, 1, 80, 25};
    Rect visible{1, 1, 80, 25};
  };
  BufferInfo bufferInfo() const;
  bool writeCells(const Screen& screen, const Rect& box);
  void takeRecords(const INPUT_RECORD* records, DWORD count);

  HANDLE in_, out_;
  win::KeyState keys_;
  std::deque<InputEvent> pending_;
  std::vector<CHAR_INFO> cells_;
};

WindowsConsole::BufferInfo WindowsConsole::bufferInfo() const {
  BufferInfo info;
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  if (!GetConsoleScreenBufferInfo(out_, &csbi)) return info;
  info.size = {1, 1, csbi.dwSize.X, csbi.dwSize.Y};
  info.visible = {csbi.srWindow.Left + 1, csbi.srWindow.Top + 1, csbi.srWindow.Right + 1,
                  csbi.srWindow.Bottom + 1};
  return info;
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
    if (!WriteConsoleOutputW(out_, cells_.data(), size, COORD{0, 0}, &region)) return false;
  }
  return true;
}

bool WindowsConsole::show(const Screen& screen) {
  const std::vector<Rect> damage = damagedRects(screen);
  for (const Rect& rect : damage) {
    if (!writeCells(screen, rect)) return false;
  }
  if (damage.empty() && !screen.cursorMoved()) return true;
  const COORD cursor{static_cast<SHORT>(screen.screenCursorX() - 1),
                     static_cast<SHORT>(screen.screenCursorY() - 1)};
  return SetConsoleCursorPosition(out_, cursor) != 0;
}

void WindowsConsole::takeRecords(const INPUT_RECORD* records, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    const INPUT_RECORD& r = records[i];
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
}

InputEvent WindowsConsole::wait(int timeoutMs) {
  const ULONGLONG end = timeoutMs < 0 ? 0 : GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  while (pending_.empty()) {
    DWORD timeout = INFINITE;
    if (timeoutMs >= 0) {
      const ULONGLONG now = GetTickCount64();
      timeout = now >= end ? 0 : static_cast<DWORD>(end - now);
    }
    const DWORD woke = WaitForSingleObject(in_, timeout);
    if (woke == WAIT_TIMEOUT) return {};
    if (woke != WAIT_OBJECT_0) return {InputEvent::Kind::kGone, {}};
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(in_, records, static_cast<DWORD>(std::size(records)), &count)) {
      return {InputEvent::Kind::kGone, {}};
    }
    takeRecords(records, count);
  }
  InputEvent event = pending_.front();
  pending_.pop_front();
  return event;
}

void WindowsConsole::prepareFailureReport(std::uint8_t attr) {
  restore();
  // The report goes through the console's own text output where standard
  // error is the console: at the cursor, in the page's colours.
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) SetConsoleTextAttribute(out_, attr);
}

HANDLE openConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

const char kNoConsoleMessage[] = "velmora: no console to draw on\n";
const char kGoneMessage[] = "velmora: the console has gone away\n";
const char kPlatformKeysHelp[] =
    "  Ctrl+C   ends the program at once, the console restored (also Ctrl+Break)\n";

std::unique_ptr<Backend> openPlatformConsole(ConsoleError& error) {
  error = ConsoleError::kNoConsole;
  // The console itself, not the standard handles, which may be redirected.
  HANDLE in = openConsoleFile(L"CONIN$");
  HANDLE out = openConsoleFile(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  DWORD inputMode = 0;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(in, &inputMode) || !GetConsoleScreenBufferInfo(out, &csbi)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return nullptr;
  }
  saved = {in, out, inputMode, csbi.wAttributes};
  SetConsoleCtrlHandler(onControl, TRUE);
  if (!SetConsoleMode(in, (inputMode & ~kInputOff) | kInputOn)) return nullptr;
  error = ConsoleError::kNone;
  return std::make_unique<WindowsConsole>(in, out);
}

}  // namespace console
