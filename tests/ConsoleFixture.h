// Runs console code against the screen model on a scripted back end.
#pragma once

#include <string>
#include <string_view>

#include "console/CodePage.h"
#include "console/Console.h"
#include "console/Screen.h"
#include "console/scripted/ScriptedConsole.h"
#include "support/Utf8.h"

namespace testing_support {

// Row y of the screen as code page 852 bytes, columns x1..x2.
inline std::string rowBytes(const console::Screen& screen, int y, int x1 = 1, int x2 = 0) {
  if (x2 == 0) x2 = screen.width();
  std::string row;
  for (int x = x1; x <= x2; ++x) row += static_cast<char>(screen.at(x, y).ch);
  return row;
}

// The same row with trailing spaces dropped, as UTF-8 for readable failures.
inline std::string rowText(const console::Screen& screen, int y) {
  std::string bytes = rowBytes(screen, y);
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  std::string utf8;
  for (char c : bytes) appendUtf8(utf8, console::cp852ToUnicode(static_cast<std::uint8_t>(c)));
  return utf8;
}

}  // namespace testing_support
