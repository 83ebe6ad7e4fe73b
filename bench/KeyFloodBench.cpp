// CPU time the key decoder takes over floods of unterminated strings and control
// sequences (OSC, DCS, CSI), fed in the reads the program makes of them.
// Prints one line per flood: kind, size, CPU seconds.
#include <cstdio>
#include <ctime>
#include <string>

#include "console/keys/KeyDecoder.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Fed as the program reads: one byte at a time while a key may end, 256 at a time once the
// sequence is too long to be one and is being skipped.
double flood(const std::string& start, char filler, std::size_t size) {
  console::KeyDecoder decoder;
  std::string bytes = start + std::string(size - start.size(), filler);
  const double before = cpuSeconds();
  constexpr std::size_t kRead = 256;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(decoder.skipping() ? kRead : 1, bytes.size() - at);
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), n, 0);
    at += n;
    while (decoder.next(0)) {
    }
  }
  return cpuSeconds() - before;
}

}  // namespace

int main() {
  struct Kind {
    const char* name;
    const char* start;
    char filler;
  };
  const Kind kinds[] = {{"OSC", "\x1b]11;", 'a'}, {"DCS", "\x1bP1", 'a'}, {"CSI", "\x1b[", '1'}};
  for (const Kind& k : kinds) {
    for (std::size_t mib : {1, 4}) {
      std::printf("%s %zu MiB: %.3f s CPU\n", k.name, mib, flood(k.start, k.filler, mib << 20));
    }
  }
}
