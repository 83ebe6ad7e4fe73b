// The console on a POSIX terminal: the terminal layer, the renderer and the
// key decoder behind the back-end seam.
#include "console/posix/PosixConsole.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "console/PlatformConsole.h"
#include "console/keys/KeyDecoder.h"
#include "console/posix/TermInfo.h"
#include "console/posix/Terminal.h"
#include "console/posix/TerminalCharset.h"
#include "console/posix/TerminalSystem.h"
#include "console/terminal/Render.h"
#include "console/terminal/TerminalModes.h"

namespace console {
namespace {

// The Linux console's names: "linux" and its variants ("linux-16color", ...).
bool isLinuxConsole(const char* term) {
  const std::string_view name = term != nullptr ? term : "";
  return name == "linux" || name.starts_with("linux-");
}

Millis now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Rect wholeScreen(TerminalSize size) { return {1, 1, size.width, size.height}; }

class PosixConsole final : public Backend {
 public:
  PosixConsole(TerminalSize size, TerminalCaps caps, const DecoderConfig& keys, const char* codeset)
      : glyphs_(glyphsFor(codeset)), renderer_(glyphs_, caps), decoder_(keys), size_(size) {
    renderer_.setVisibleSize(size.width, size.height);
  }

  Rect screenSize() override { return wholeScreen(size_); }
  Rect visibleArea() override { return wholeScreen(terminalSize()); }

  bool show(const Screen& screen) override {
    out_.clear();
    renderer_.render(screen, out_);
    return out_.empty() || writeTerminal(out_.data(), out_.size()) == TerminalError::kNone;
  }

  bool showCursor(const Screen& screen) override {
    out_.clear();
    renderer_.placeCursor(screen, out_);
    return out_.empty() || writeTerminal(out_.data(), out_.size()) == TerminalError::kNone;
  }

  void forget() override {
    const TerminalSize visible = terminalSize();
    renderer_.setVisibleSize(visible.width, visible.height);
    renderer_.forget();
  }

  InputEvent wait(int timeoutMs) override;

  // What the answers to the requests tell (see kAnswers).
  void attributesTold(const Reply& reply);
  void kittyFlagsTold(const Reply& reply);
  void modifyOtherKeysTold(const Reply& reply);

  void finish() override { giveBack(); }

  void prepareFailureReport(std::uint8_t attr) override {
    giveBack();
    if (!isatty(STDERR_FILENO)) return;
    // The report's colours, undone like any mode.
    reportPen_ = sgrFor(attr);
    const TerminalMode pen{.on = reportPen_.c_str(), .off = kPenReset};
    pushByteModes(&pen, 1);
  }

 private:
  InputEvent signalled();
  int pollTimeout(Millis end) const;
  void feed(const std::uint8_t* bytes, std::size_t n);
  void readAnswerOwed();
  void giveBack();

  Glyphs glyphs_;
  Renderer renderer_;
  KeyDecoder decoder_;
  TerminalSize size_;
  bool modifyOtherKeysTold_ = false;
  bool recordsTold_ = false;
  std::string out_;
  std::string reportPen_;
};

// What the signals noted since the last look, the stop carried out here.
InputEvent PosixConsole::signalled() {
  const int events = takeTerminalEvents();
  if (events & kHungUp) return {InputEvent::Kind::kGone, {}};
  if (events & kStopRequested) {
    readAnswerOwed();
    stopTerminal();
    return {InputEvent::Kind::kResumed, {}};
  }
  if (events & kResumed) {
    resumeTerminal();
    return {InputEvent::Kind::kResumed, {}};
  }
  if (events & kResized) return {InputEvent::Kind::kResized, {}};
  return {};
}

// The answers to the program's requests (terminal/TerminalModes.h), by their form, and what each
// tells the back end. The kitty protocol's changes how keys are read too, which is the decoder's.
struct Answer {
  char marker;
  unsigned char final;
  std::int64_t first;  // what the first value must be (-1: anything)
  void (PosixConsole::*take)(const Reply&);
};
constexpr Answer kAnswers[] = {
    {'?', 'c', -1, &PosixConsole::attributesTold},      // CSI ? 62 ; ... c
    {'?', 'u', -1, &PosixConsole::kittyFlagsTold},      // CSI ? flags u
    {'>', 'm', 4, &PosixConsole::modifyOtherKeysTold},  // CSI > 4 ; level m
};

void PosixConsole::feed(const std::uint8_t* bytes, std::size_t n) {
  decoder_.feed(bytes, n, now());
  // Key records tell win32-input-mode is in force, which no answer tells.
  if (!recordsTold_ && decoder_.recordsRead()) {
    recordsTold_ = true;
    keyFormsChanged();
  }
  while (const std::optional<Reply> reply = decoder_.nextReply()) {
    for (const Answer& a : kAnswers) {
      if (reply->marker == a.marker && reply->final == a.final &&
          (a.first < 0 || reply->values[0] == a.first)) {
        (this->*a.take)(*reply);
      }
    }
  }
}

void PosixConsole::attributesTold(const Reply&) { answerRead(); }

// It speaks the protocol: the flags pushed are in force.
void PosixConsole::kittyFlagsTold(const Reply&) { keyFormsChanged(); }

// xterm's level before the program set its own is what the way out gives back.
void PosixConsole::modifyOtherKeysTold(const Reply& reply) {
  const std::int64_t level = reply.values[1];
  if (level < 0 || modifyOtherKeysTold_) return;
  modifyOtherKeysTold_ = true;
  keyFormsChanged();
  setByteModeUndo(kModifyOtherKeysOn, ("\x1b[>4;" + std::to_string(level) + "m").c_str());
}

// The answer owed from the start, with what comes before it (dropped: keys typed before the
// terminal saw the requests), read through the decoder, so that the modes go back as the answers
// told, at a stop too.
void PosixConsole::readAnswerOwed() {
  std::uint8_t buffer[4096];
  std::size_t n = 0;
  while (answerOwed() && readOwedInput(buffer, sizeof buffer, n) == TerminalError::kNone) {
    if (n > 0) feed(buffer, n);
  }
}

// A way out of the main path: the answer owed first, then the restore, which reads whatever its
// own request is owed.
void PosixConsole::giveBack() {
  readAnswerOwed();
  restoreTerminal();
}

// Until the decoder's pause for an incomplete sequence ends, or `end`.
int pollTimeoutBetween(Millis from, std::optional<Millis> deadline, Millis end) {
  Millis until = end;
  if (deadline && (until < 0 || *deadline < until)) until = *deadline;
  if (until < 0) return -1;
  Millis left = until - from;
  return left < 0 ? 0 : static_cast<int>(left);
}

int PosixConsole::pollTimeout(Millis end) const {
  return pollTimeoutBetween(now(), decoder_.deadline(), end);
}

InputEvent PosixConsole::wait(int timeoutMs) {
  const Millis end = timeoutMs < 0 ? -1 : now() + timeoutMs;
  for (;;) {
    if (InputEvent event = signalled(); event.kind != InputEvent::Kind::kTimeout) return event;
    if (std::optional<Key> key = decoder_.next(now())) {
      // With every key reported as a sequence the terminal no longer turns
      // Ctrl+C or Ctrl+Z into signals: do it here, the terminal given back first, so that what it
      // still owes is read.
      if (int sig = key->twoStep ? 0 : signalForKey(key->code)) {
        giveBack();
        raise(sig);
        continue;
      }
      return {InputEvent::Kind::kKey, *key};
    }
    if (end >= 0 && now() >= end) return {};
    // A tty cannot take bytes back: only the bytes of the next key are read, one at a time, so
    // that what follows it stays for the next reader. The rest of an over-long sequence is no key
    // and is dropped, so it is read in larger pieces.
    std::uint8_t buffer[256];
    const std::size_t want = decoder_.skipping() ? sizeof buffer : 1;
    std::size_t n = 0;
    if (readTerminal(buffer, want, pollTimeout(end), n, !decoder_.endsOnWholeKey()) !=
        TerminalError::kNone) {
      return {InputEvent::Kind::kGone, {}};
    }
    if (n > 0) feed(buffer, n);
  }
}

}  // namespace

DecoderConfig decoderConfigFor(const char* codeset, std::uint8_t verase, const char* term) {
  DecoderConfig cfg;
  cfg.verase = verase;
  cfg.linuxConsole = isLinuxConsole(term);
  if (std::string_view(codeset) == "UTF-8") {
    cfg.charset = Charset::kUtf8;
  } else if (MB_CUR_MAX > 1) {
    cfg.charset = Charset::kMultibyte;
  } else {
    cfg.charset = Charset::kSingleByte;
    cfg.high = highHalfOf(codeset);
  }
  return cfg;
}

const char kNoConsoleWords[] = "no controlling terminal to draw on";
const char kGoneWords[] = "the terminal has gone away";
const char kPlatformKeysHelp[] =
    "  Ctrl+C   ends the program at once, the terminal restored\n"
    "  Ctrl+Z   stops the program, the terminal restored; fg brings the page back\n";

std::unique_ptr<Backend> openPlatformConsole(ConsoleError& error) {
  settleHeap();
  std::setlocale(LC_CTYPE, "");
  if (openTerminal() != TerminalError::kNone) {
    error = ConsoleError::kNoConsole;
    return nullptr;
  }
  const char* codeset = nl_langinfo(CODESET);
  DecoderConfig keys =
      decoderConfigFor(codeset, terminalErase().value_or(kDefaultErase), std::getenv("TERM"));
  keys.linuxConsole = keys.linuxConsole || onVirtualConsole();
  const TerminalStart start{terminalInputWaiting(), keys.linuxConsole};
  TerminalMode sent[std::size(kTerminalModes)];
  std::size_t n = 0;
  bool asked = false;
  for (const TerminalMode& mode : kTerminalModes) {
    if (!sendMode(mode, start)) continue;
    sent[n++] = mode;
    asked = asked || mode.answered;
  }
  // Awaited before it is asked, as every mode registers its undo before it is switched on.
  if (asked) answerAwaited();
  pushByteModes(sent, n);
  error = ConsoleError::kNone;
  return std::make_unique<PosixConsole>(terminalSize(), terminalCaps(), keys, codeset);
}

}  // namespace console
