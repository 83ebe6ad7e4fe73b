// Arbitrary bytes and pauses into the key decoder. Checked: no crash, no hang
// (every pending byte resolves once the pauses are over), a two-step key
// never has the code 0 (which would read as the start of another), and
// splitting the bytes across reads with no time passing changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/keys/KeyDecoder.h"

namespace {

using console::Key;
using console::KeyDecoder;
using console::Millis;

void check(bool condition) {
  if (!condition) std::abort();
}

void drain(KeyDecoder& decoder, Millis now, std::vector<Key>& keys) {
  while (std::optional<Key> key = decoder.next(now)) {
    check(!key->twoStep || key->code != 0);
    keys.push_back(*key);
  }
}

// Every pending byte resolves once the pause is over; nothing stays waiting.
void settle(KeyDecoder& decoder, Millis& now, std::vector<Key>& keys) {
  for (int round = 0; round < 4; ++round) {
    drain(decoder, now, keys);
    std::optional<Millis> deadline = decoder.deadline();
    if (!deadline) return;
    now = std::max(now, *deadline);
  }
  check(!decoder.deadline().has_value());
}

// The bound on a sequence, lowered so that inputs of a few hundred bytes reach
// it too: the dropping and skipping are the same at any bound, and each byte of
// an input costs three decodings.
console::DecoderConfig boundedConfig() {
  console::DecoderConfig config;
  config.maxSequence = 64;
  return config;
}

}  // namespace

// Input: chunks of [pause, length, bytes...]; a pause byte's low 7 bits are
// milliseconds to wait before the chunk arrives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept from input to input: their memory is reused, not allocated again.
  static std::vector<Key> keys, wholeKeys, bytewiseKeys;
  static std::vector<std::uint8_t> all;
  keys.clear();
  wholeKeys.clear();
  bytewiseKeys.clear();
  all.clear();

  static const console::DecoderConfig config = boundedConfig();
  KeyDecoder chunked(config);
  Millis now = 0;
  for (std::size_t i = 0; i + 1 < size;) {
    now += data[i] & 0x7F;
    std::size_t n = std::min<std::size_t>(data[i + 1], size - i - 2);
    const std::uint8_t* chunk = data + i + 2;
    drain(chunked, now, keys);
    chunked.feed(chunk, n, now);
    all.insert(all.end(), chunk, chunk + n);
    drain(chunked, now, keys);
    i += 2 + n;
  }
  settle(chunked, now, keys);

  // The same bytes with no time between them: one read or one byte per read.
  KeyDecoder whole(config), bytewise(config);
  Millis t = 0;
  whole.feed(all.data(), all.size(), 0);
  settle(whole, t, wholeKeys);
  for (std::uint8_t byte : all) {
    bytewise.feed(&byte, 1, 0);
    drain(bytewise, 0, bytewiseKeys);
  }
  t = 0;
  settle(bytewise, t, bytewiseKeys);
  check(wholeKeys == bytewiseKeys);
  return 0;
}
