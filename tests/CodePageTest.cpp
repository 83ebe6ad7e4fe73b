// Code page 852 bytes and the Unicode characters they stand for.
#include <gtest/gtest.h>

#include <string>

#include "console/CodePage.h"

namespace {

TEST(CodePage, FixedTextsBecomeCodePageBytes) {
  EXPECT_EQ(console::cp852("-betüs("), "-bet\x81s(");
  EXPECT_EQ(console::cp852(")▒"), ")\xB1");
  EXPECT_EQ(console::unicodeToCp852(U'ü'), 0x81);
  EXPECT_EQ(console::unicodeToCp852(U'€'), '?');  // not in the code page
  EXPECT_EQ(console::cp852ToUnicode(0x81), U'ü');
}

// Every byte has its own character, so text survives the way there and back.
TEST(CodePage, EveryByteComesBack) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(console::unicodeToCp852(console::cp852ToUnicode(byte)), byte) << b;
  }
}

}  // namespace
