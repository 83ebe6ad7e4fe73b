#include "console/posix/TermInfo.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace console {
namespace {

// The compiled description's layout (term(5)): a header of six little-endian
// shorts, the names, the booleans, the numbers (shorts, or ints in the 32-bit
// format), the strings' offsets into the string table, the string table.
constexpr int kMagic16 = 0432;
constexpr int kMagic32 = 01036;
constexpr std::size_t kHeaderSize = 12;

// The capabilities' places, in the order terminfo numbers them (<term.h>).
constexpr int kGn = 6;    // generic_type
constexpr int kHc = 7;    // hard_copy
constexpr int kBce = 28;  // back_color_erase
constexpr int kEl = 6;    // clr_eol
constexpr int kEd = 7;    // clr_eos
constexpr int kEch = 37;  // erase_chars

int shortAt(std::string_view bytes, std::size_t at) {
  const auto lo = static_cast<unsigned char>(bytes[at]);
  const auto hi = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
}

// The descriptions' places: TERMINFO, ~/.terminfo, TERMINFO_DIRS (an empty
// entry standing for the system's), then the system's, as libtinfo searches
// them. A set-user-ID or set-group-ID run reads the system's alone.
constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

bool readFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  bytes.clear();
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > 1 << 16) break;  // no description is this long
  }
  close(fd);
  return !bytes.empty();
}

// The file of `name` in `dir`, under its first letter.
bool readIn(const std::string& dir, const std::string& name, std::string& bytes) {
  return readFile(dir + "/" + name[0] + "/" + name, bytes);
}

bool readSystem(const std::string& name, std::string& bytes) {
  for (const char* dir : kSystemDirs) {
    if (readIn(dir, name, bytes)) return true;
  }
  return false;
}

bool readDescription(const std::string& name, std::string& bytes) {
  if (getauxval(AT_SECURE) != 0) return readSystem(name, bytes);
  if (const char* dir = std::getenv("TERMINFO"); dir && *dir && readIn(dir, name, bytes)) {
    return true;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    if (readIn(std::string(home) + "/.terminfo", name, bytes)) return true;
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs && *dirs) {
    const std::string_view list = dirs;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(':', start);
      if (end == std::string_view::npos) end = list.size();
      const std::string dir(list.substr(start, end - start));
      if (dir.empty() ? readSystem(name, bytes) : readIn(dir, name, bytes)) return true;
      start = end + 1;
    }
  }
  return readSystem(name, bytes);
}

}  // namespace

TerminalCaps capsOfDescription(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return {};
  const int magic = shortAt(bytes, 0);
  if (magic != kMagic16 && magic != kMagic32) return {};
  const int nameSize = shortAt(bytes, 2);
  const int booleans = shortAt(bytes, 4);
  const int numbers = shortAt(bytes, 6);
  const int strings = shortAt(bytes, 8);
  const int tableSize = shortAt(bytes, 10);
  if (nameSize < 0 || booleans < 0 || numbers < 0 || strings < 0 || tableSize < 0) return {};
  const auto n = [](int count) { return static_cast<std::size_t>(count); };
  const std::size_t boolsAt = kHeaderSize + n(nameSize);
  // The numbers start on an even byte.
  const std::size_t numbersAt = (boolsAt + n(booleans) + 1) & ~std::size_t{1};
  const std::size_t offsetsAt = numbersAt + n(numbers) * (magic == kMagic32 ? 4 : 2);
  const std::size_t tableAt = offsetsAt + n(strings) * 2;
  if (tableAt + n(tableSize) > bytes.size()) return {};
  const std::string_view table = bytes.substr(tableAt, n(tableSize));

  // A capability counts only where its string is the control the renderer
  // writes: a terminal that spells it otherwise gets spaces, which are right
  // everywhere.
  const auto gives = [&](int index, std::string_view control) {
    if (index >= strings) return false;
    const int offset = shortAt(bytes, offsetsAt + n(index) * 2);
    if (offset < 0 || n(offset) >= table.size()) return false;
    const std::string_view rest = table.substr(n(offset));
    return rest.substr(0, rest.find('\0')) == control;
  };
  const auto flag = [&](int index) { return index < booleans && bytes[boolsAt + n(index)] == 1; };
  // A generic or hard-copy description is none to draw by, as libtinfo has it.
  if (flag(kGn) || flag(kHc)) return {};
  TerminalCaps caps;
  caps.erasesInBackground = flag(kBce);
  caps.eraseDown = gives(kEd, "\x1b[J");
  caps.eraseLine = gives(kEl, "\x1b[K");
  caps.eraseChars = gives(kEch, "\x1b[%p1%dX");
  return caps;
}

TerminalCaps terminalCaps() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return {};
  const std::string name = term;
  // A name that is a path, or none, names no description.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return {};
  }
  std::string bytes;
  return readDescription(name, bytes) ? capsOfDescription(bytes) : TerminalCaps{};
}

}  // namespace console
