// A terminal's answer to a request, as the key layer reads it: a control sequence with a private
// marker (CSI ? 62;22 c, CSI > 4;1 m), which is never a key. What it answers is the caller's to
// know: the key layer only cuts it out of the keys and tells its form and first values.
#pragma once

#include <cstdint>

namespace console {

struct Reply {
  char marker = 0;           // '?', '>' or '='
  unsigned char final = 0;   // the final byte
  std::int64_t values[2]{};  // the first value of the first two fields (-1: none)
  bool operator==(const Reply&) const = default;
};

}  // namespace console
