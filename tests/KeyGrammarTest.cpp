// The byte machine alone: bytes in, tokens out, the same whichever way the bytes
// are cut into reads; and what incomplete bytes wait for and become.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys/KeyDecoder.h"
#include "console/keys/KeyGrammar.h"
#include "console/keys/Sequences.h"

namespace console::detail {
namespace {

using namespace std::string_literals;

// Each token as a word: "a" for an ASCII byte (hex for control bytes), "u+e1"
// for a character, "seq:" and "csi:" with their bytes past the ESC, "-" for
// bytes that are no key; a leading "alt " where an ESC came before.
class Recorder : public TokenSink {
 public:
  void take(const Token& t) override {
    std::string word = t.alt ? "alt " : "";
    char hex[16];
    switch (t.kind) {
      case Token::Kind::kAscii:
        if (t.ch > 0x20 && t.ch < 0x7F) {
          word += static_cast<char>(t.ch);
        } else {
          std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(t.ch));
          word += hex;
        }
        break;
      case Token::Kind::kChar:
        std::snprintf(hex, sizeof hex, "u+%x", static_cast<unsigned>(t.ch));
        word += hex;
        break;
      case Token::Kind::kSequence:
        word += "seq:" + std::string(t.bytes.substr(1));
        break;
      case Token::Kind::kCsi:
        word += "csi:" + std::string(t.params) + "|" + static_cast<char>(t.final);
        break;
      case Token::Kind::kIgnored:
        word += "-";
        break;
    }
    words.push_back(word);
  }
  std::vector<std::string> words;
};

struct Fed {
  std::vector<std::string> tokens;
  bool pending;
};

KeyGrammar grammarFor(std::size_t maxSequence = kMaxSequence, bool bracketIsCsi = false) {
  KeyGrammar g(Charset::kUtf8, {}, maxSequence);
  if (bracketIsCsi) g.bracketAlwaysStartsASequence();
  return g;
}

const auto* bytesOf(std::string_view bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// The bytes in one read, or cut in two at `cut` (npos: one byte per read).
Fed feed(KeyGrammar g, std::string_view bytes, std::size_t cut) {
  Recorder r;
  if (cut == std::string_view::npos) {
    for (std::uint8_t b : bytes) g.put(b, r);
  } else {
    g.put(bytesOf(bytes), cut, r);
    g.put(bytesOf(bytes) + cut, bytes.size() - cut, r);
  }
  return {r.words, g.pending()};
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> tokens;
  bool pending = false;  // the bytes end inside a token
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Grammar : public testing::TestWithParam<Case> {};

TEST_P(Grammar, SameTokensHoweverTheBytesAreCut) {
  const Case& c = GetParam();
  const KeyGrammar g = grammarFor();
  for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Fed fed = feed(g, c.bytes, cut);
    EXPECT_EQ(fed.tokens, c.tokens);
    EXPECT_EQ(fed.pending, c.pending);
  }
  EXPECT_EQ(feed(g, c.bytes, std::string_view::npos).tokens, c.tokens) << "byte by byte";
}

const Case kCases[] = {
    {"ascii_and_controls", "a\r\0\x7f"s, {"a", "0d", "00", "7f"}},
    {"utf8_of_each_length", "\xc3\xa1\xe2\x82\xac\xf0\x9f\x98\x80", {"u+e1", "u+20ac", "u+1f600"}},
    {"utf8_broken_rereads_the_byte",
     "\xe2\x82"
     "A\xc0\xff",
     {"u+fffd", "A", "u+fffd", "u+fffd"}},
    {"utf8_begun", "a\xe2\x82", {"a"}, true},
    {"esc_and_a_character_is_alt", "\x1bx\x1b\r\x1b\xc3\xa1", {"alt x", "alt 0d", "alt u+e1"}},
    {"table_sequences",
     "\x1b[A\x1bOP\x1b[1;5A\x1b[15~",
     {"seq:[A", "seq:OP", "seq:[1;5A", "seq:[15~"}},
    // Not of the general form: $ is an intermediate byte, [ a final one.
    {"table_sequences_of_their_own_form", "\x1b[3$\x1b[[A", {"seq:[3$", "seq:[[A"}},
    {"csi_params_and_final",
     "\x1b[97;5u\x1b[?62c\x1b[0;;231u",
     {"csi:97;5|u", "csi:?62|c", "csi:0;;231|u"}},
    {"csi_underscore_final", "\x1b[65;30;97;1;0;1_", {"csi:65;30;97;1;0;1|_"}},
    {"csi_with_intermediates_is_no_key", "\x1b[9 q\x1b[$x", {"-", "-"}},
    {"csi_broken_rereads_the_byte", "\x1b[1;\r\x1b[9$1", {"-", "0d", "-", "1"}},
    {"esc_bracket_before_no_sequence_is_alt", "\x1b[\r\x1bO\x1b", {"alt [", "0d", "alt O"}, true},
    {"unknown_ss3", "\x1bOz\x1bO5z\x1bO5\r", {"-", "-", "-", "0d"}},
    {"linux_bracket_form_unknown", "\x1b[[Zx\x1b[[\r", {"-", "x", "-", "0d"}},
    {"strings_to_their_ends",
     "\x1b]11;rgb:0/0/0\a\x1b]10;x\x1b\\\x1bP1$r\x1b\\\x1b_Ga\ab\x1b\\\x1b^n\x1b\\\x1bXs\x1b\\",
     {"-", "-", "-", "-", "-", "-"}},
    {"string_cut_by_an_esc", "\x1b_Gi=1\x1b[A", {"-", "seq:[A"}},
    {"reply_introducers_before_no_reply",
     "\x1b]x\x1bPx\x1b_\x1b",
     {"alt ]", "x", "alt P", "x", "alt _"},
     true},
    {"x10_mouse_with_utf8_values", "\x1b[M \xc2\x80\xdf\xbfx\x1b[M \xc2!x", {"-", "x", "-", "x"}},
    {"csi_m_before_a_control_byte", "\x1b[M\r", {"csi:|M", "0d"}},
    {"esc_esc_before_a_sequence", "\x1b\x1b[A\x1b\x1b[1;5u", {"alt seq:[A", "alt csi:1;5|u"}},
    {"esc_esc_before_anything_else",
     "\x1b\x1bx\x1b\x1b]1\a\x1b\x1b\x1b\x1b",
     {"1b", "alt x", "1b", "-", "1b", "1b"},
     true},
};
INSTANTIATE_TEST_SUITE_P(Bytes, Grammar, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(GrammarCharsets, SingleByteIsWholeAtOnce) {
  std::array<char32_t, 128> high{};
  high[0xFC - 0x80] = U'ü';
  KeyGrammar g(Charset::kSingleByte, high, kMaxSequence);
  Recorder r;
  g.put(bytesOf("\xfc\x85\xa4\x1b\xfc"), 5, r);
  EXPECT_EQ(r.words, (std::vector<std::string>{"u+fc", "u+85", "u+fffd", "alt u+fc"}));
  EXPECT_FALSE(g.pending());
}

// What incomplete bytes wait for, and what they are once the pause is over.
TEST(GrammarPause, IncompleteBytesWaitAndResolve) {
  struct Incomplete {
    const char* name;
    std::string bytes;
    bool bracketIsCsi;
    bool waitsLong;
    std::vector<std::string> resolved;
  };
  const Incomplete cases[] = {
      {"esc", "\x1b", false, false, {"1b"}},
      {"esc_esc", "\x1b\x1b", false, false, {"alt 1b"}},
      {"esc_bracket", "\x1b[", false, false, {"alt ["}},
      {"esc_bracket_after_the_kitty_reply", "\x1b[", true, true, {"-"}},
      {"esc_and_a_character_begun", "\x1b\xc3", false, false, {"alt u+fffd"}},
      {"esc_and_more_of_a_character", "\x1b\xe2\x82", false, true, {"u+fffd"}},
      {"character_begun", "\xe2", false, true, {"u+fffd"}},
      {"csi_m", "\x1b[M", false, false, {"csi:|M"}},
      {"mouse_report_begun", "\x1b[M ", false, true, {"-"}},
      {"csi_begun", "\x1b[1;5", false, true, {"-"}},
      {"string_begun", "\x1b]11;rgb", false, true, {"-"}},
      {"string_at_its_esc", "\x1b]11;rgb\x1b", false, true, {"-"}},
      {"esc_esc_and_a_sequence_begun", "\x1b\x1b[1", false, true, {"1b", "-"}},
      {"esc_esc_o", "\x1b\x1bO", false, true, {"1b", "alt O"}},
  };
  for (const Incomplete& c : cases) {
    SCOPED_TRACE(c.name);
    KeyGrammar g = grammarFor(kMaxSequence, c.bracketIsCsi);
    Recorder r;
    g.put(bytesOf(c.bytes), c.bytes.size(), r);
    EXPECT_EQ(r.words, std::vector<std::string>{});
    ASSERT_TRUE(g.pending());
    EXPECT_EQ(g.waitsLong(), c.waitsLong);
    g.resolve(r);
    EXPECT_EQ(r.words, c.resolved);
    EXPECT_FALSE(g.pending());
  }
}

// A sequence that reaches the bound is dropped at once and the rest of it skipped
// by the same states, in runs where the bytes come in one read: to its final byte
// or terminator, or to the byte that cannot be part of it, which is read anew.
TEST(GrammarBound, OverLongSequenceDroppedOnceAndSkippedToItsEnd) {
  constexpr std::size_t kBound = 16;
  const std::string many(40, '1');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> tokens;
  } cases[] = {
      {"csi_to_its_final", "\x1b[" + many + "u" + "x", {"-", "x"}},
      {"csi_intermediates_to_the_final", "\x1b[" + many + "$$p" + "x", {"-", "x"}},
      {"csi_to_a_stray_byte", "\x1b[" + many + "\r", {"-", "0d"}},
      {"ss3_to_its_final", "\x1bO" + many + "Px", {"-", "x"}},
      {"osc_to_bel", "\x1b]" + many + "\ax", {"-", "x"}},
      {"dcs_to_st", "\x1bP" + many + "\x1b\\x", {"-", "x"}},
      {"apc_to_an_esc_that_starts_a_key", "\x1b_" + many + "\x1b[A", {"-", "seq:[A"}},
      {"esc_esc_before_it_is_esc", "\x1b\x1b[" + many + "u", {"1b", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyGrammar g = grammarFor(kBound);
    EXPECT_EQ(feed(g, c.bytes, c.bytes.size()).tokens, c.tokens) << "one read";
    EXPECT_EQ(feed(g, c.bytes, std::string_view::npos).tokens, c.tokens) << "byte by byte";
    EXPECT_FALSE(feed(g, c.bytes, c.bytes.size()).pending);
  }
  // Cut off by the pause, the rest of it is dropped with it.
  KeyGrammar g = grammarFor(kBound);
  Recorder r;
  g.put(bytesOf("\x1b]" + many), many.size() + 2, r);
  EXPECT_EQ(r.words, std::vector<std::string>{"-"});
  EXPECT_TRUE(g.waitsLong());
  g.resolve(r);
  EXPECT_EQ(r.words, std::vector<std::string>{"-"});
  EXPECT_FALSE(g.pending());
}

// The decoder says when the bytes fed so far end on a whole key, so that a reader
// can take one key's bytes at a time.
TEST(KeyDecoderBoundary, EndsOnWholeKeyOnlyBetweenTokens) {
  const struct {
    std::string bytes;
    bool whole;
  } steps[] = {
      {"a", true},    {"\x1b", false},     {"[1;", false}, {"5A", true},      {"\xe2\x82", false},
      {"\xac", true}, {"\x1b]11;", false}, {"x\a", true},  {"\x1b[M", false}, {"\r", true},
  };
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.endsOnWholeKey());
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.bytes));
    decoder.feed(bytesOf(s.bytes), s.bytes.size(), 0);
    EXPECT_EQ(decoder.endsOnWholeKey(), s.whole);
  }
  // A lone Esc ends its key once its pause is over.
  decoder.feed(bytesOf("\x1b"), 1, 100);
  EXPECT_FALSE(decoder.endsOnWholeKey());
  while (decoder.next(100 + kEscapeTimeout)) {
  }
  EXPECT_TRUE(decoder.endsOnWholeKey());
}

}  // namespace
}  // namespace console::detail
