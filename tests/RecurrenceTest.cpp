// The recurrence and the result line, run through the main sequence on a
// console with no terminal, so the records are read back from the page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ConsoleFixture.h"
#include "RegexMatcher.h"
#include "Rutinok/AltRutinok.h"
#include "Velmora.h"
#include "support/PageText.h"

namespace {

using testing_support::containsRegex;
using testing_support::kCrLf;
using testing_support::rowBytes;
using testing_support::rowText;
using Records = std::vector<std::pair<int, int>>;

struct Outcome {
  Records records;     // (J, I) in the order they were written
  std::string result;  // the result row, trailing spaces dropped
  int resultRow;
  std::string pieces;  // SKI, with its trailing space
};

// The page's records are 40 columns each, two to a row, from row 2.
Outcome runWord(const std::string& word) {
  velmora::resetState();
  console::startScripted(80, 25, "xy");
  velmora::FOPROGRAM(word);
  const console::Screen& screen = console::screen();
  Outcome out;
  int row = 2;
  for (;; ++row) {
    bool any = false;
    for (int half = 0; half < 2; ++half) {
      std::string rec = rowBytes(screen, row, 1 + 40 * half, 40 + 40 * half);
      if (rec.substr(2, 2) != "..") continue;
      out.records.emplace_back(std::stoi(rec.substr(0, 2)), std::stoi(rec.substr(4, 2)));
      any = true;
    }
    if (!any) break;
  }
  // An even number of records leaves the row after them empty.
  if (rowText(screen, row).empty()) ++row;
  out.result = rowText(screen, row);
  out.resultRow = row;
  out.pieces = std::string(velmora::SKI.view());
  return out;
}

struct WordCase {
  std::string word;
  Records records;
  std::string result;
};

// Test names and failure messages name the word, not the case's bytes.
void PrintTo(const WordCase& c, std::ostream* os) { *os << '"' << c.word << '"'; }

std::string wordCaseName(const testing::TestParamInfo<WordCase>& info) {
  return info.param.word.empty() ? "Empty" : info.param.word;
}

class WordTable : public testing::TestWithParam<WordCase> {};

TEST_P(WordTable, RecordsAndResultLine) {
  const WordCase& c = GetParam();
  Outcome out = runWord(c.word);
  EXPECT_EQ(out.records, c.records);
  EXPECT_EQ(out.result, c.result);
  // Every piece is followed by one space; the word is used up.
  std::string pieces = c.result.substr(c.result.find('=') + 1);
  EXPECT_EQ(out.pieces, pieces.empty() ? "" : pieces + " ");
  EXPECT_EQ(velmora::S.length(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, WordTable,
    testing::Values(WordCase{std::string(velmora::kBuiltInWord),
                             {{2, 3}, {1, 4}, {3, 7}, {6, 8}, {8, 10}, {10, 12}},
                             "5=abba k aba d ara"},
                    WordCase{"", {}, "0="}, WordCase{"a", {}, "1=a"}, WordCase{"ab", {}, "2=a b"},
                    WordCase{"aa", {{1, 2}}, "1=aa"},
                    WordCase{"abacaba", {{1, 3}, {2, 6}, {1, 7}}, "1=abacaba"},
                    WordCase{"racecarxyz", {{3, 5}, {2, 6}, {1, 7}}, "4=racecar x y z"},
                    WordCase{"aaaa", {{1, 2}, {1, 3}, {1, 4}}, "1=aaaa"},
                    // Upper and lower case are different letters.
                    WordCase{"aA", {}, "2=a A"},
                    WordCase{
                        "abcdefghijklmnopqrst", {}, "20=a b c d e f g h i j k l m n o p q r s t"}),
    wordCaseName);

TEST(Recurrence, TablesForTheBuiltInWord) {
  runWord(std::string(velmora::kBuiltInWord));
  const std::vector<int> r = {0, 1, 2, 2, 1, 2, 3, 3, 3, 4, 4, 5, 5};
  const std::vector<int> choice = {0, 1, 1, 2, 4, 1, 1, 5, 3, 1, 3, 1, 3};
  for (int k = 0; k <= 12; ++k) {
    EXPECT_EQ(velmora::R[k], r[k]) << "R[" << k << "]";
    EXPECT_EQ(velmora::VALASZT[k], choice[k]) << "VALASZT[" << k << "]";
  }
  velmora::S = velmora::kBuiltInWord;
  EXPECT_TRUE(velmora::TINIC(2, 3));   // bb
  EXPECT_FALSE(velmora::TINIC(1, 5));  // abbak
  EXPECT_TRUE(velmora::TINIC(4, 4));
}

TEST(Recurrence, RecordLayout) {
  runWord(std::string(velmora::kBuiltInWord));
  const console::Screen& screen = console::screen();
  EXPECT_EQ(rowBytes(screen, 3, 1, 40), console::cp852(" 3.. 7   5-betüs(bakab)▒                "));
  EXPECT_EQ(rowBytes(screen, 4, 41, 80),
            console::cp852("10..12   3-betüs(ara)▒                  "));
}

TEST(Recurrence, TiesKeepTheShorterLastPiece) {
  // In aaaa the shorter candidates only tie with the single letter, so each
  // prefix's one record is the whole prefix.
  runWord("aaaa");
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(velmora::VALASZT[k], k);
    EXPECT_EQ(velmora::R[k], 1);
  }
  // abab: aba and bab tie at 2 pieces; the single letter b keeps the tie.
  runWord("abab");
  EXPECT_EQ(velmora::R[4], 2);
  EXPECT_EQ(velmora::VALASZT[4], 1);
}

TEST(Recurrence, TwentyEqualLettersFillTenRows) {
  Outcome out = runWord(std::string(20, 'a'));
  ASSERT_EQ(out.records.size(), 19u);
  for (int k = 0; k < 19; ++k) EXPECT_EQ(out.records[k], std::make_pair(1, k + 2));
  // Row 11 holds the last record alone, and the result follows at once.
  EXPECT_EQ(rowText(console::screen(), 11).substr(0, 6), " 1..20");
  EXPECT_EQ(out.resultRow, 12);
  EXPECT_EQ(out.result, "1=" + std::string(20, 'a'));
}

TEST(Recurrence, EmptyAndOneLetterPrefixes) {
  velmora::resetState();
  console::startScripted(80, 25, "");
  EXPECT_EQ(velmora::RITER(0), 0);
  EXPECT_EQ(velmora::R[0], 0);
  EXPECT_EQ(velmora::R[1], 1);
  velmora::S = "abc";
  EXPECT_EQ(velmora::RITER(1), 1);
}

TEST(RangeFailureDeathTest, TwentyOneLettersStopAtTheTable) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        velmora::resetState();
        console::startScripted(80, 25, "x");
        velmora::FOPROGRAM(e2e::kTooLongWord);
      },
      testing::ExitedWithCode(201),
      containsRegex(std::string("^Runtime error 201 at \\$[0-9A-F]{8}") + kCrLf +
                    "  in FOPROGRAM at Velmora.cpp:[0-9]+" + kCrLf));
}

TEST(RangeFailureDeathTest, WaitTooLongForSixteenBits) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        console::startScripted(80, 25, "");
        UJLAP("x", 656);
      },
      testing::ExitedWithCode(201),
      containsRegex(std::string("^Runtime error 201 at \\$[0-9A-F]{8}") + kCrLf +
                    "  in UJLAP at "));
}

}  // namespace
