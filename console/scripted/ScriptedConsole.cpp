/*
 * Plays scripted input to the console and records the bytes rendered in return. type() and then()
 * append to one queue, which wait() empties from the front. Screens and cursor moves share one
 * renderer but are recorded in separate lists.
 */
#include "console/scripted/ScriptedConsole.h"

#include <memory>
#include <optional>

#include "console/Console.h"
#include "console/keys/KeyDecoder.h"

namespace console {

ScriptedConsole::ScriptedConsole(int width, int height, TerminalCaps caps)
    : width_(width), height_(height), glyphs_(utf8Glyphs()), renderer_(glyphs_, caps) {}

// Each call has its own decoder, so an escape sequence split over two calls is not joined.
ScriptedConsole& ScriptedConsole::type(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
  // Read an hour after the last byte: any pause is over, a lone Esc is Esc.
  constexpr Millis kLater = 3'600'000;
  while (std::optional<Key> key = decoder.next(kLater)) {
    script_.push_back({InputEvent::Kind::kKey, *key});
  }
  return *this;
}

ScriptedConsole& ScriptedConsole::then(InputEvent event) {
  script_.push_back(event);
  return *this;
}

bool ScriptedConsole::show(const Screen& screen) {
  std::string out;
  renderer_.render(screen, out);
  // Recorded even when empty, so shown() gains one entry per call.
  shown_.push_back(std::move(out));
  return true;
}

bool ScriptedConsole::showCursor(const Screen& screen) {
  std::string out;
  renderer_.placeCursor(screen, out);
  if (!out.empty()) cursorMoves_.push_back(std::move(out));
  return true;
}

void ScriptedConsole::forget() {
  renderer_.forget();
  ++forgotten_;
}

// Never blocks: the timeout is ignored.
InputEvent ScriptedConsole::wait(int) {
  if (script_.empty()) return {InputEvent::Kind::kGone, {}};
  InputEvent event = script_.front();
  script_.pop_front();
  return event;
}

ScriptedConsole& startScripted(int width, int height, std::string_view typed) {
  auto backend = std::make_unique<ScriptedConsole>(width, height);
  // Taken before the move, which leaves backend null; the object itself stays where it is.
  ScriptedConsole& scripted = *backend;
  scripted.type(typed);
  start(std::move(backend));
  return scripted;
}

}  // namespace console
