// The table the key lookup searches: sorted, and no sequence in it a prefix
// of another, which is what lets the lookup stop at the first match.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "console/keys/Sequences.h"

namespace {

using console::detail::Sequence;
using console::detail::sequences;

std::string escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

TEST(SequenceTable, IsSortedByBytes) {
  EXPECT_TRUE(
      std::is_sorted(sequences().begin(), sequences().end(),
                     [](const Sequence& a, const Sequence& b) { return a.bytes() < b.bytes(); }));
}

TEST(SequenceTable, HoldsNoSequenceThatIsAPrefixOfAnother) {
  const auto table = sequences();
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = 0; j < table.size(); ++j) {
      if (i == j) continue;
      EXPECT_FALSE(table[j].bytes().starts_with(table[i].bytes()))
          << escaped(table[i].bytes()) << " starts " << escaped(table[j].bytes());
    }
  }
}

}  // namespace
