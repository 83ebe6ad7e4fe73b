// Velmora cuts a word into the fewest palindromes by dynamic programming and
// shows its work on a console page.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/ConsoleError.h"
#include "runtime/RangeCheck.h"
#include "runtime/WordString.h"

namespace velmora {

inline constexpr std::string_view kBuiltInWord = "abbakabadara";
inline constexpr char CIM[] = "Velmora";

// The longest word the tables hold.
inline constexpr long MAXHOSSZ = 20;

using TMINFELBONT = rt::Array<std::int16_t, 0, MAXHOSSZ>;
using TTUKORE = rt::Array2<bool, 0, MAXHOSSZ, 0, MAXHOSSZ>;

// The shared state: static, zero at start.
extern rt::WordString S;    // the word being cut; emptied by the rebuilding
extern rt::WordString SKI;  // the pieces, each followed by one space
extern std::uint16_t MIN;   // the least number of pieces for the whole word
extern std::uint16_t I, J;
extern TTUKORE T;            // T(a, b), a <= b: S[a..b] is a palindrome
extern TMINFELBONT R;        // R[k]: least number of palindromes for S[1..k]
extern TMINFELBONT VALASZT;  // VALASZT[k]: length of the last piece of that cutting

// S[I..J] reads the same backwards.
bool TINIC(std::uint16_t I, std::uint16_t J);

// Fills R and VALASZT for the prefixes of S up to N letters, writing a record
// for each strictly better last piece; returns R[N].
std::uint16_t RITER(std::uint16_t N);

// The main sequence for a word: page, tables, records, result line, key.
void FOPROGRAM(std::string_view word);

// The whole run on the console: its exit status.
int run(std::string_view word);

// The end of a run on the console: its modes given back and the exit status,
// with the platform's words on standard error where the console went away.
int finishRun();

// Back to the state at program start (for running the sequence again).
void resetState();

}  // namespace velmora
