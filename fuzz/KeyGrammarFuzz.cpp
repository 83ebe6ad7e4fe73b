// Arbitrary bytes, reads and pauses into the key layer's grammar and the
// grammar before it (reference/): any difference in the tokens or in what they
// say is pending aborts. The first byte chooses the configuration: its charset
// and bound on a sequence.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "reference/GrammarPair.h"

namespace {

void check(bool same, const console::before::GrammarPair& pair) {
  if (same) return;
  std::fputs(pair.difference().c_str(), stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return 0;
}

// Input: a configuration byte, then chunks of [how, length, bytes...]: `how`'s
// low bits say whether a pause comes before the chunk, the kitty protocol's
// answer, and whether the chunk is one read or a read a byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr console::Charset kCharsets[] = {console::Charset::kUtf8, console::Charset::kSingleByte,
                                            console::Charset::kMultibyte};
  constexpr std::size_t kBounds[] = {1, 4, 11, 64};
  console::before::Setup setup;
  setup.charset = kCharsets[(data[0] & 3) % 3];
  setup.maxSequence = kBounds[(data[0] >> 2) & 3];
  for (std::size_t i = 0; i < setup.high.size(); ++i) setup.high[i] = i % 5 == 0 ? 0 : 0xA0 + i;
  console::before::GrammarPair pair(setup);
  for (std::size_t i = 1; i + 1 < size;) {
    const std::uint8_t how = data[i];
    const std::size_t n = std::min<std::size_t>(data[i + 1], size - i - 2);
    const std::uint8_t* chunk = data + i + 2;
    if (how & 1) check(pair.resolve(), pair);
    if (how & 2) check(pair.bracketAlwaysStartsASequence(), pair);
    if (how & 4) {
      for (std::size_t k = 0; k < n; ++k) check(pair.put(chunk + k, 1), pair);
    } else {
      check(pair.put(chunk, n), pair);
    }
    i += 2 + n;
  }
  check(pair.resolve(), pair);
  return 0;
}
