// What a way out still reads before it gives the terminal back: the answer to the device
// attributes (which every terminal answers, after every earlier answer), asked at the start and
// again after the modes that change the keys' bytes are undone. Everything before the last answer
// owed is the program's (answers, and keys in the program's forms) and is dropped; nothing after
// it is read. Pure and plain data, so that a signal handler's way out uses it too; time is passed
// in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

using Millis = std::int64_t;  // a monotonic clock reading, passed in

// An answer is awaited this long from its request: a slow link's round trip is well within it,
// and a terminal that has not answered by then does not answer.
inline constexpr Millis kAnswerBound = 1000;
// Past the bound, what is already queued is still read (a program late to its exit finds the
// answers there), for this long from the first look after the bound: not a flood that goes on.
inline constexpr Millis kQueuedAfterBound = 100;

// The answers asked for and not yet read, and until when the last of them is awaited.
struct OwedAnswers {
  int owed = 0;
  Millis until = 0;
  bool answering = false;  // the terminal has answered once: it answers a request again
  // The terminal told it takes a mode that changes the keys' forms (the kitty protocol's flags,
  // modifyOtherKeys): what it sends until it has seen their undo is the program's.
  bool keysChanged = false;

  Millis lateUntil = -1;  // past the bound: the end of the reading of what is queued

  void asked(Millis now) {
    ++owed;
    until = now + kAnswerBound;
    lateUntil = -1;
  }
  void answered() {
    if (owed > 0) --owed;
    answering = true;
  }
  // Past the bound the terminal is taken not to answer at all.
  void giveUp() {
    owed = 0;
    answering = false;
    lateUntil = -1;
  }
  // Whether the reading goes on at `now` (`bound`: a way out's own, see awaitedUntil): within the
  // bound, and past it for kQueuedAfterBound from the first look after it.
  bool readsOn(Millis now, Millis bound) {
    if (now < awaitedUntil(bound)) return true;
    if (lateUntil < 0) lateUntil = now + kQueuedAfterBound;
    return now < lateUntil;
  }
  bool owing() const { return owed > 0; }
  // Whether a way out that undoes such a mode asks again and reads up to that answer.
  bool askAfterUndo() const { return answering && keysChanged; }
  // The end of the wait for them; a way out with a bound of its own keeps it too.
  Millis awaitedUntil(Millis bound) const { return until < bound ? until : bound; }
};

// Picks the device attributes' answer (CSI ? 62;22 c) out of whatever comes before it, and knows
// whether the bytes so far stop inside an escape sequence, where no reader may be left.
class AnswerScanner {
 public:
  // True where this byte ends an answer.
  bool take(std::uint8_t byte);
  // Bytes taken so far end inside an escape sequence or string.
  bool inSequence() const { return state_ != State::kGround; }

 private:
  enum class State : std::uint8_t { kGround, kEscape, kCsi, kSs3, kString, kStringEscape };
  bool escape(std::uint8_t byte);
  bool csi(std::uint8_t byte);

  State state_ = State::kGround;
  bool answerForm_ = false;  // the control sequence so far is CSI ? digits and ';'
  bool first_ = false;       // no parameter byte of it yet
};

// How much of what is queued may be read at once: all but the last few bytes, where the answer
// that ends the read is likely to lie, so that what follows it stays for the next reader.
inline constexpr std::size_t kQueueTail = 64;
inline std::size_t readSize(std::size_t queued, std::size_t room) {
  const std::size_t block = queued > kQueueTail ? queued - kQueueTail : 1;
  return block < room ? block : room;
}

}  // namespace console
