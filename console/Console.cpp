#include "console/Console.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "console/CodePage.h"
#include "console/KeyDecoder.h"
#include "console/Render.h"
#include "console/Screen.h"
#include "console/Terminal.h"

namespace console {
namespace {

// The console's one state.
struct State {
  Glyphs glyphs{};
  std::optional<Screen> screen;
  std::optional<Renderer> renderer;
  std::optional<KeyDecoder> decoder;
  int pendingCode = -1;  // second step of a two-step key
  bool hasTerminal = false;
  std::string out;
};

State& state() {
  static State s;
  return s;
}

Millis now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sends what the last operation changed, in one write.
void flush() {
  State& s = state();
  s.out.clear();
  s.renderer->render(*s.screen, s.out);
  s.screen->takeChanges();
  if (s.hasTerminal && !s.out.empty() &&
      writeTerminal(s.out.data(), s.out.size()) != TerminalError::kNone) {
    exitTerminalGone();
  }
}

// After a stop or a resize the terminal may show anything: draw the page
// again from the model.
void repaintAfterEvents() {
  int events = takeTerminalEvents();
  if (events == 0) return;
  State& s = state();
  TerminalSize size = terminalSize();
  s.renderer->setVisibleSize(size.width, size.height);
  s.renderer->forget();
  s.screen->markAllKnownDirty();
  flush();
}

// A range failure reports at the cursor in the console's colours when
// standard error is the terminal.
void beforeFailureReport() {
  State& s = state();
  if (!s.screen || !isatty(STDERR_FILENO)) return;
  std::string pen = sgrFor(s.screen->attr());
  writeTerminal(pen.data(), pen.size());
}

}  // namespace

bool start() {
  State& s = state();
  std::setlocale(LC_CTYPE, "");
  if (openTerminal() != TerminalError::kNone) return false;
  // The pen is the program's: reset it as the last thing written.
  pushByteMode("", "\x1b[0m");
  // Where the terminal speaks the kitty keyboard protocol, have every key
  // event reported (modifiers alone, releases, the keypad); a terminal that
  // does not ignores both sequences. Pushed before the first cursor move.
  pushByteMode(kKittyPush, kKittyPop);
  rt::setFailureHooks({beforeFailureReport, restoreTerminal});

  const char* codeset = nl_langinfo(CODESET);
  s.glyphs = glyphsFor(codeset);
  s.decoder.emplace(decoderConfigFor(codeset, terminalErase()));

  TerminalSize size = terminalSize();
  s.screen.emplace(size.width, size.height);
  s.renderer.emplace(s.glyphs);
  s.renderer->setVisibleSize(size.width, size.height);
  s.hasTerminal = true;
  return true;
}

void startWithoutTerminal(int width, int height, std::string_view typed) {
  State& s = state();
  s.glyphs = glyphsFor("UTF-8");
  s.decoder.emplace(DecoderConfig{});
  s.decoder->feed(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), now());
  s.screen.emplace(width, height);
  s.renderer.emplace(s.glyphs);
  s.pendingCode = -1;
  s.hasTerminal = false;
}

const Screen& screen() { return *state().screen; }

void finish() { restoreTerminal(); }

void WINDOW(int x1, int y1, int x2, int y2) {
  state().screen->setWindow(x1, y1, x2, y2);
  flush();
}

void TEXTBACKGROUND(int colour) { state().screen->textBackground(colour); }

void TEXTCOLOR(int colour) { state().screen->textColor(colour); }

void CLRSCR() {
  state().screen->clearWindow();
  flush();
}

std::uint8_t READKEY() {
  State& s = state();
  if (s.pendingCode >= 0) {
    auto code = static_cast<std::uint8_t>(s.pendingCode);
    s.pendingCode = -1;
    return code;
  }
  auto deliver = [&s](Key key) -> std::uint8_t {
    if (!key.twoStep) return key.code;
    s.pendingCode = key.code;
    return 0;
  };
  for (;;) {
    if (std::optional<Key> key = s.decoder->next(now())) {
      // With every key reported as a sequence the terminal no longer turns
      // Ctrl+C or Ctrl+Z into signals: do it here.
      if (int sig = key->twoStep ? 0 : signalForKey(key->code)) {
        raise(sig);
        repaintAfterEvents();
        continue;
      }
      return deliver(*key);
    }
    if (!s.hasTerminal) {
      // Nothing more will be typed: any pause for a lone Esc is over.
      if (std::optional<Key> key = s.decoder->next(now() + kEscapeTimeout)) return deliver(*key);
      std::fputs("console: a key was read but none was typed\n", stderr);
      std::abort();
    }
    int timeout = -1;
    if (std::optional<Millis> deadline = s.decoder->deadline()) {
      Millis left = *deadline - now();
      timeout = left < 0 ? 0 : static_cast<int>(left);
    }
    std::uint8_t buffer[256];
    long n = readTerminal(buffer, sizeof buffer, timeout);
    if (n < 0) exitTerminalGone();
    if (n > 0) s.decoder->feed(buffer, static_cast<std::size_t>(n), now());
    repaintAfterEvents();
  }
}

void DELAY(std::uint16_t ms) {
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Field::Field(long number, int width) : text(std::to_string(number)), width(width) {}

void WRITE(std::initializer_list<Field> items) {
  Screen& screen = *state().screen;
  for (const Field& item : items) {
    for (int pad = item.width - item.text.length(); pad > 0; --pad) screen.put(' ');
    std::string_view text = item.text.view();
    screen.put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  flush();
}

}  // namespace console
