/*
 * Finds the answer with a state machine fed one byte at a time: take() acts on the state the
 * earlier bytes left, and hands the byte after ESC to escape() and those after CSI to csi(). The
 * state lasts between calls, so an answer split over two reads is still found. Only csi() ever
 * returns true.
 */
#include "console/posix/OwedAnswers.h"

namespace console {
namespace {

constexpr std::uint8_t kEsc = 0x1b;
constexpr std::uint8_t kBel = 0x07;
constexpr bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7e; }
constexpr bool isAnswerParam(std::uint8_t b) { return (b >= '0' && b <= '9') || b == ';'; }
// CAN and SUB cancel a sequence.
constexpr bool cancels(std::uint8_t b) { return b == 0x18 || b == 0x1a; }

}  // namespace

bool AnswerScanner::take(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) state_ = State::kEscape;
      return false;
    case State::kEscape:
      return escape(byte);
    case State::kCsi:
      return csi(byte);
    case State::kSs3:
      // One byte ends it, so the "c" of ESC O c is no answer.
      state_ = byte == kEsc ? State::kEscape : State::kGround;
      return false;
    case State::kString:
      if (byte == kBel || cancels(byte)) state_ = State::kGround;
      if (byte == kEsc) state_ = State::kStringEscape;
      return false;
    case State::kStringEscape:
      if (byte == '\\') {
        state_ = State::kGround;
        return false;
      }
      // Any other byte after ESC abandons the string and may open a new sequence, so an answer
      // behind an unended string is still seen.
      return escape(byte);
  }
  return false;
}

bool AnswerScanner::escape(std::uint8_t byte) {
  switch (byte) {
    case '[':
      state_ = State::kCsi;
      answerForm_ = first_ = true;
      break;
    case 'O':
      state_ = State::kSs3;
      break;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      state_ = State::kString;
      break;
    case kEsc:
      state_ = State::kEscape;
      break;
    default:
      state_ = State::kGround;
  }
  return false;
}

bool AnswerScanner::csi(std::uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    return false;
  }
  if (cancels(byte)) {
    state_ = State::kGround;
    return false;
  }
  if (byte < 0x20) return false;  // a control inside a sequence is done at once
  if (isFinal(byte)) {
    state_ = State::kGround;
    // first_ rejects a bare CSI c, where answerForm_ is still true.
    return answerForm_ && !first_ && byte == 'c';
  }
  // Once false it stays so: CSI ? 6 2 c passes, CSI 6 2 c fails at the "6".
  answerForm_ = answerForm_ && (first_ ? byte == '?' : isAnswerParam(byte));
  first_ = false;
  return false;
}

}  // namespace console
