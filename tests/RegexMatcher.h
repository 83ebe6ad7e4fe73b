// Death tests' expected output as an ECMAScript regular expression, the same
// on every platform: GoogleTest's own regular expressions are POSIX ones on
// Linux but a small subset without brackets or braces on Windows.
#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace testing_support {

// A CR LF line end as a death test sees it: GoogleTest reads the output back
// in text mode on Windows, which drops the CR.
#ifdef _WIN32
inline constexpr const char* kCrLf = "\n";
#else
inline constexpr const char* kCrLf = "\r\n";
#endif

inline testing::Matcher<const std::string&> containsRegex(const std::string& pattern) {
  return testing::Truly(
      [re = std::regex(pattern)](const std::string& text) { return std::regex_search(text, re); });
}

}  // namespace testing_support
