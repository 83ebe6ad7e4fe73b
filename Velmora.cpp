#include "Velmora.h"

#include <cstdio>

#include "Rutinok/AltRutinok.h"
#include "console/CodePage.h"
#include "console/Console.h"
#include "console/PlatformConsole.h"

namespace velmora {

using console::Field;
using console::WRITE;

rt::WordString S;
rt::WordString SKI;
std::uint16_t MIN;
std::uint16_t I, J;
TTUKORE T;
TMINFELBONT R;
TMINFELBONT VALASZT;

void resetState() {
  S = {};
  SKI = {};
  MIN = I = J = 0;
  T = {};
  R = {};
  VALASZT = {};
}

bool TINIC(std::uint16_t I, std::uint16_t J) {
  while (I <= J && S[I] == S[J]) {
    I = rt::toU16(I + 1L);
    J = rt::toU16(J - 1L);
  }
  return I > J;
}

namespace {

// One record: "J..I", the piece's length and the piece, 40 columns, no line
// end, so that two fill a row of the page.
void writeRecord(std::uint16_t J) {
  static const rt::WordString kLetters(console::cp852("-betüs("));
  static const rt::WordString kClose(console::cp852(")▒"));
  static const rt::WordString kPadding = "                     ";  // 21 spaces
  long length = I - J + 1L;
  WRITE({Field(J, 2), "..", Field(I, 2), " ", Field(length, 3), kLetters,
         (S.copy(J, length) + kClose + kPadding).copy(1, 23)});
}

}  // namespace

std::uint16_t RITER(std::uint16_t N) {
  std::uint16_t J;
  std::uint16_t MIN;
  R[0] = 0;
  R[1] = 1;
  for (I = 2; I <= N; I = rt::toU16(I + 1L)) {
    // The last piece the single letter S[I]; VALASZT[I] holds 1 for it.
    MIN = rt::toU16(R[I - 1L] + 1L);
    // Candidates from the shortest last piece to the longest; only a strictly
    // smaller count replaces the best.
    for (J = rt::toU16(I - 1L); J >= 1; J = rt::toU16(J - 1L)) {
      if (T(J, I) && R[J - 1L] + 1L < MIN) {
        MIN = rt::toU16(R[J - 1L] + 1L);
        writeRecord(J);
        VALASZT[I] = rt::toI16(I - J + 1L);
      }
    }
    R[I] = rt::toI16(MIN);
  }
  return rt::toU16(R[N]);
}

void FOPROGRAM(std::string_view word) {
  UJLAP(CIM, 0);
  S = word;
  VALASZT[0] = 0;
  for (long k = 1; k <= MAXHOSSZ; ++k) VALASZT[k] = 1;

  const std::uint16_t length = S.length();
  for (I = 1; I <= length; I = rt::toU16(I + 1L)) {
    T(I, I) = true;
    for (J = rt::toU16(I + 1L); J <= length; J = rt::toU16(J + 1L)) T(I, J) = TINIC(I, J);
  }

  MIN = RITER(S.length());
  WRITE({CRLF, Field(MIN), "="});

  // Rebuild the cutting from the end of the word.
  SKI = {};
  while (S.length() > 0) {
    I = rt::toU16(VALASZT[S.length()]);
    SKI = S.copy(S.length() - I + 1L, I) + " " + SKI;
    S = S.copy(1, S.length() - I);
  }
  WRITE({SKI, CRLF});
  BILLREVAR();
}

namespace {

// A console that is not there, at the start or later, ends the run with this.
constexpr int kNoConsoleStatus = 1;

// The program's line for it, in the platform's words.
void sayConsoleError(console::ConsoleError error) {
  const bool gone = error == console::ConsoleError::kGone;
  std::fprintf(stderr, "velmora: %s\n", gone ? console::kGoneWords : console::kNoConsoleWords);
}

}  // namespace

int finishRun() {
  if (const console::ConsoleError error = console::finish();
      error != console::ConsoleError::kNone) {
    sayConsoleError(error);
    return kNoConsoleStatus;
  }
  return 0;
}

int run(std::string_view word) {
  if (const console::ConsoleError error = console::start(); error != console::ConsoleError::kNone) {
    sayConsoleError(error);
    return kNoConsoleStatus;
  }
  FOPROGRAM(word);
  return finishRun();
}

}  // namespace velmora
