// The escape sequences terminals send for keys, as one sorted table, and its
// lookup. No sequence in the table is a prefix of another: the lookup relies
// on it, and a test holds the table to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "console/keys/KeyEvent.h"
#include "console/keys/PcKeyboard.h"

namespace console::detail {

inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kSs3 = "\x1bO";

// The longest sequence in the table: CSI 57427;8~.
inline constexpr std::size_t kLongestSequence = 10;

struct Sequence {
  char text[kLongestSequence];
  std::uint8_t length;
  pc::KeyRow row;
  unsigned mods;
  int keypadDigit;

  constexpr std::string_view bytes() const { return {text, length}; }
};

// Every sequence, sorted by its bytes.
std::span<const Sequence> sequences();

enum class Match { kNone, kPartial, kFound };

struct Lookup {
  Match match;
  const Sequence* sequence;  // kFound: the sequence the bytes start with
};

// The sequence the bytes start with, or whether more bytes may make one.
Lookup lookUp(std::string_view bytes);

KeyEvent sequenceEvent(const Sequence& s);

// Bytes whose key depends on the terminal: CSI P is F1 under the kitty protocol
// (as the table has it), st's Delete elsewhere, and on the Linux console its
// Pause key.
enum class Where : std::uint8_t { kLinuxConsole, kWithoutKittyProtocol };
struct OtherReading {
  std::string_view bytes;
  Where where;
  std::optional<pc::KeyRow> row;  // nothing: no key
};
inline constexpr OtherReading kOtherReadings[] = {
    {"\x1b[P", Where::kLinuxConsole, pc::kPause},
    {"\x1b[P", Where::kWithoutKittyProtocol, pc::kDel},
};

}  // namespace console::detail
