// Random streams through the key layer's grammar and the grammar before it
// (reference/), in every configuration the grammar has: each charset, bounds on
// a sequence from below the table's longest to the product's, and the kitty
// protocol's answer never, from the start or midway. The streams lean towards
// the bytes the grammar decides on; each is fed in random reads, with pauses
// that resolve what is pending between them. Any difference fails, printed with
// the stream's configuration and seed.
//
// Usage: GrammarDifferential [streams per configuration [multibyte locale]]
// (the multibyte charset runs under C.UTF-8 unless a locale is named, such as
// one of EUC-JP or GB18030 that LOCPATH finds)
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference/GrammarPair.h"

namespace {

using namespace std::string_view_literals;
using console::Charset;
using console::before::GrammarPair;
using console::before::Setup;

// The bytes the grammar's states turn on: introducers, terminators, the
// mouse report's M, parameters, intermediates and finals of both kinds.
constexpr std::string_view kPivots = "\x1b\x1b\x1b[[[O]P_^X\\\aM~u;?$ 0159A\r\x7f\x00\x1f!"sv;

std::string stream(std::mt19937_64& random, std::size_t ops) {
  std::string bytes;
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto table = console::detail::sequences();
  for (std::size_t i = 0; i < ops; ++i) {
    const std::size_t kind = pick(100);
    if (kind < 35) {
      bytes += kPivots[pick(kPivots.size())];
    } else if (kind < 55) {  // UTF-8 leads of each length, continuations, bytes that lead nothing
      static constexpr unsigned char kHigh[] = {0x80, 0x9B, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                                                0xE2, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
      bytes += static_cast<char>(pick(3) == 0 ? 0x80 + pick(128) : kHigh[pick(std::size(kHigh))]);
    } else if (kind < 63) {  // a sequence of the key table, or the start of one
      const std::string_view s = table[pick(table.size())].bytes();
      bytes += s.substr(0, pick(2) == 0 ? s.size() : 1 + pick(s.size()));
    } else if (kind < 68) {  // the starts whose meaning a pause decides
      static constexpr std::string_view kStarts[] = {
          "\x1b[M", "\x1b[[", "\x1b\x1b", "\x1b]1", "\x1bP1", "\x1b[?", "\x1b\xc3", "\x1b\xe2\x82"};
      bytes += kStarts[pick(std::size(kStarts))];
    } else if (kind < 71) {  // a long run, to reach the bound on a sequence
      bytes.append(1 + pick(600), "1;x"[pick(3)]);
    } else if (kind < 85) {
      bytes += static_cast<char>(pick(256));
    } else {
      bytes += static_cast<char>(0x20 + pick(0x5F));
    }
  }
  return bytes;
}

// One stream in reads of random lengths, a pause after some of them.
bool run(int bracket, std::uint64_t seed, GrammarPair& pair, std::size_t& bytesFed) {
  std::mt19937_64 random(seed);
  const std::string bytes = stream(random, 1 + random() % 80);
  if (bracket == 1 && !pair.bracketAlwaysStartsASequence()) return false;
  const std::size_t answerAt = random() % (bytes.size() + 1);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n =
        std::min<std::size_t>(bytes.size() - at, 1 + random() % (random() % 2 ? 1 : 40));
    if (bracket == 2 && at <= answerAt && answerAt < at + n &&
        !pair.bracketAlwaysStartsASequence()) {
      return false;
    }
    if (!pair.put(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n)) return false;
    at += n;
    if (random() % 3 == 0 && !pair.resolve()) return false;
  }
  bytesFed += bytes.size();
  return pair.resolve();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long perConfiguration = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  // The multibyte charset is the C library's, under LC_CTYPE.
  const char* locale = argc > 2 ? argv[2] : "C.UTF-8";
  const bool multibyte = std::setlocale(LC_CTYPE, locale) != nullptr;
  if (!multibyte) std::printf("no locale %s: the multibyte charset left out\n", locale);
  // A single-byte charset with holes: most bytes a character, some none.
  std::array<char32_t, 128> high{};
  for (std::size_t i = 0x20; i < 128; ++i) high[i] = i % 7 == 0 ? 0 : 0x100 + i;
  const struct {
    const char* name;
    Charset charset;
  } charsets[] = {{"utf8", Charset::kUtf8},
                  {"single-byte", Charset::kSingleByte},
                  {"multibyte", Charset::kMultibyte}};
  const std::size_t bounds[] = {1, 4, 11, 64, 512};
  const char* brackets[] = {"no kitty answer", "kitty answer first", "kitty answer midway"};

  std::size_t streams = 0, bytes = 0, tokens = 0, resolves = 0, configurations = 0;
  for (const auto& charset : charsets) {
    if (charset.charset == Charset::kMultibyte && !multibyte) continue;
    for (std::size_t bound : bounds) {
      for (int bracket = 0; bracket < 3; ++bracket) {
        ++configurations;
        const Setup setup{charset.charset, high, bound};
        for (unsigned long i = 0; i < perConfiguration; ++i) {
          const std::uint64_t seed = (configurations << 40) ^ i;
          GrammarPair pair(setup);
          if (!run(bracket, seed, pair, bytes)) {
            std::printf("differs: %s, bound %zu, %s, seed %llu\n%s\n", charset.name, bound,
                        brackets[bracket], static_cast<unsigned long long>(seed),
                        pair.difference().c_str());
            return 1;
          }
          ++streams;
          tokens += pair.tokens;
          resolves += pair.resolves;
        }
      }
    }
  }
  std::printf(
      "%zu configurations, %zu streams, %zu bytes, %zu tokens, %zu pauses resolved: "
      "no difference\n",
      configurations, streams, bytes, tokens, resolves);
  return streams > 0 && tokens > 0 ? 0 : 1;
}
