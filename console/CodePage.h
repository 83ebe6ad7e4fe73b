// The program's text is 8-bit code page 852. These functions translate between
// its bytes and Unicode through a fixed table, the same on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The Unicode character a code page 852 byte stands for. Bytes 0..127 are
// ASCII, control characters included.
char32_t cp852ToUnicode(std::uint8_t byte);

// The code page 852 byte for a Unicode character; 63 ("?") when the code page
// has none.
std::uint8_t unicodeToCp852(char32_t ch);

inline constexpr std::uint8_t kCp852Missing = '?';

// Fixed texts are kept readable in the sources as UTF-8 and turned into code
// page 852 bytes here.
std::string cp852(std::string_view utf8);

}  // namespace console
