// The palindrome table and the recurrence on words of 12 and 20 letters.
// RITER's records go to a console with no terminal, so the figures include
// the screen model and the renderer but no terminal I/O.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "Velmora.h"
#include "console/Console.h"
#include "console/scripted/ScriptedConsole.h"

namespace {

using velmora::S;
using velmora::T;
using velmora::TINIC;

// The built-in word; a 20-letter word with long palindromes inside; and
// one letter repeated, where every TINIC call runs to the middle.
constexpr std::string_view kWord12 = velmora::kBuiltInWord;
constexpr std::string_view kWord20 = "abacabadabacabaeabba";
constexpr std::string_view kSame20 = "aaaaaaaaaaaaaaaaaaaa";
static_assert(kWord12.size() == 12 && kWord20.size() == 20 && kSame20.size() == 20);
static_assert(kWord20.size() <= velmora::MAXHOSSZ);

// The table filling of FOPROGRAM, with its own loop counters so that the
// shared I and J keep whatever the program left in them.
void fillTable() {
  const std::uint16_t length = S.length();
  for (std::uint16_t i = 1; i <= length; ++i) {
    T(i, i) = true;
    for (auto j = static_cast<std::uint16_t>(i + 1); j <= length; ++j) T(i, j) = TINIC(i, j);
  }
}

void BM_FillTable(benchmark::State& state, std::string_view word) {
  velmora::resetState();
  S = word;
  // The loop variable only counts the iterations.
  for ([[maybe_unused]] auto _ : state) {
    fillTable();
    benchmark::DoNotOptimize(T);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(word.size()) *
                          static_cast<std::int64_t>(word.size() + 1) / 2);
}

// Each run on a fresh page, as in the program: a page full of records would
// scroll, which the program's 25 rows never do.
void BM_RITER(benchmark::State& state, std::string_view word) {
  velmora::resetState();
  S = word;
  fillTable();
  const auto length = static_cast<std::uint16_t>(word.size());
  std::uint16_t pieces = 0;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    console::startScripted(80, 25, "");
    state.ResumeTiming();
    pieces = velmora::RITER(length);
    benchmark::DoNotOptimize(pieces);
  }
  state.counters["pieces"] = pieces;
}

// One write statement of a record's 40 columns on a fresh page: most of
// what a record costs RITER.
void BM_WriteRecord(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    console::startScripted(80, 25, "");
    state.ResumeTiming();
    console::WRITE({console::Field(3, 2), "..", console::Field(7, 2), " ", console::Field(5, 3),
                    "-betus(bakab)#                 "});
  }
}

BENCHMARK_CAPTURE(BM_FillTable, word12, kWord12);
BENCHMARK_CAPTURE(BM_FillTable, word20, kWord20);
BENCHMARK_CAPTURE(BM_FillTable, same20, kSame20);
BENCHMARK_CAPTURE(BM_RITER, word12, kWord12);
BENCHMARK_CAPTURE(BM_RITER, word20, kWord20);
BENCHMARK_CAPTURE(BM_RITER, same20, kSame20);
BENCHMARK(BM_WriteRecord);

}  // namespace

BENCHMARK_MAIN();
