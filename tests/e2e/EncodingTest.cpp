// The page on terminals whose charset is not UTF-8: each character of the page goes out in the
// locale's charset, one byte for one cell, so the records keep their columns.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Page.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Where `bytes` holds a UTF-8 sequence of two bytes or more, or npos.
size_t findUtf8Sequence(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
    if (n == 0 || i + n > bytes.size()) continue;
    bool continued = true;
    for (size_t k = 1; k < n; ++k) continued = continued && continuationByte(bytes[i + k]);
    if (continued) return i;
  }
  return std::string::npos;
}

size_t countOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// One character, not a blank, in one cell.
bool oneVisibleCharacter(const std::string& cell) { return cellCount(cell) == 1 && cell != " "; }

// Rows 1..7 of the page as kPageRows has them, except that where the page has a character beyond
// ASCII ("ü", "▒") the emulator shows one visible character in its place: whatever the charset
// has for it, but one cell, so that each record stays 40 cells wide and the second of each row
// still starts at column 41.
::testing::AssertionResult pageShowsOneCellStandIns(const PtySession& s) {
  for (int r = 1; r <= static_cast<int>(kPageRows.size()); ++r) {
    int col = 0;
    for (const std::string& want : cellsOf(padded(kPageRows[r - 1], kWindowCols))) {
      ++col;
      const std::string got = s.cell(r, col).ch;
      const bool ok = want.size() == 1 ? got == want : oneVisibleCharacter(got);
      if (!ok) {
        return ::testing::AssertionFailure() << "row " << r << ", column " << col << " shows '"
                                             << got << "' for '" << want << "'\n"
                                             << s.screenDump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Compiles the locale `source` in `charmap` into dir/name; an error message, or "".
std::string buildLocale(const std::string& dir, const std::string& source,
                        const std::string& charmap, const std::string& name) {
  const std::string out = dir + "/" + name;
  std::vector<std::string> args = {"localedef", "-i", source, "-f", charmap, out};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) {
    return "localedef cannot be run: tools/deps.sh test installs it (package locales)";
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Status 1 is warnings only, the locale written all the same.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1 || !fs::exists(out + "/LC_CTYPE")) {
    return "localedef could not build " + name +
           " (tools/deps.sh test installs the locale sources, package locales)";
  }
  return "";
}

struct LocaleSpec {
  std::string source, charmap, name;
};

// Locales compiled for these tests only into a directory of their own and found through LOCPATH,
// so that nothing outside the build needs changing.
class LocaleTest : public ::testing::Test {
 protected:
  static void buildLocales(const std::vector<LocaleSpec>& specs) {
    std::string dir = (fs::temp_directory_path() / "velmora-locale-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
      error_ = "mkdtemp failed";
      return;
    }
    dir_ = dir;
    for (const LocaleSpec& l : specs) {
      if (error_.empty()) error_ = buildLocale(dir, l.source, l.charmap, l.name);
    }
    // With LOCPATH set, the C library's newlocale() keeps the search path it built and never
    // frees it; LeakSanitizer, where the program is built with it, would end the run with
    // status 1 over those few bytes of the library's own. Only that allocation is let pass, and
    // the whole call stack is recorded so that the library's frame can be seen.
    std::ofstream(dir + "/leaks.supp") << "leak:__newlocale\n";
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  void SetUp() override { ASSERT_EQ(error_, ""); }

  static PtyOptions options(const std::string& locale) {
    PtyOptions o = velmora();
    o.env = {{"LOCPATH", dir_},
             {"LANG", locale},
             {"LC_ALL", locale},
             {"LSAN_OPTIONS",
              "suppressions=" + dir_ + "/leaks.supp:print_suppressions=0:fast_unwind_on_malloc=0"}};
    o.utf8 = false;
    o.err = PtyOptions::Stream::kFile;  // any sanitizer report, shown on failure
    return o;
  }

  static inline std::string dir_;
  static inline std::string error_;
};

// A Hungarian locale in ISO-8859-2.
class Latin2Locale : public LocaleTest {
 protected:
  static inline const std::string kName = "hu_HU.ISO-8859-2";
  static void SetUpTestSuite() { buildLocales({{"hu_HU", "ISO-8859-2", kName}}); }
};

// Multibyte locales that are not UTF-8.
class MultibyteLocale : public LocaleTest {
 protected:
  static inline const std::string kEucJp = "ja_JP.EUC-JP";
  static inline const std::string kGb18030 = "zh_CN.GB18030";
  static void SetUpTestSuite() {
    buildLocales({{"ja_JP", "EUC-JP", kEucJp}, {"zh_CN", "GB18030", kGb18030}});
  }
};

TEST_F(Latin2Locale, WritesUUmlautAsByteFCAndNothingInUtf8) {
  PtySession s(options(kName));
  ASSERT_TRUE(runToEnd(s)) << s.stderrText();
  const std::string& bytes = s.received();
  EXPECT_EQ(countOf(bytes, "-bet\xFCs("), 6u) << "each of the six records in ISO-8859-2";
  const size_t utf8 = findUtf8Sequence(bytes);
  EXPECT_EQ(utf8, std::string::npos)
      << "UTF-8 at byte " << utf8 << ": " << ::testing::PrintToString(bytes.substr(utf8, 8));
  // 0x80..0x9F are control codes on a single-byte terminal; ISO-8859-2 has no characters there.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    ASSERT_FALSE(b >= 0x80 && b <= 0x9F)
        << "control byte " << int{b} << " at " << i << " in "
        << ::testing::PrintToString(bytes.substr(i - std::min<size_t>(i, 16), 24));
  }
  EXPECT_TRUE(pageShowsOneCellStandIns(s));
}

// In a multibyte locale one typed character is one key, however many bytes it takes: it answers
// the first wait only, and the next one the final wait.
TEST_F(MultibyteLocale, OneCharacterIsOneKey) {
  struct Typed {
    const std::string& locale;
    const char* name;
    std::string bytes;
  };
  const Typed cases[] = {
      {kEucJp, "two bytes", "\xC6\xFC"},                                 // U+65E5
      {kEucJp, "three bytes", "\x8F\xB0\xA1"},                           // JIS X 0212: U+4E02
      {kGb18030, "two bytes", "\xD6\xD0"},                               // U+4E2D
      {kGb18030, "four bytes, the second a digit", "\x81\x30\x84\x38"},  // U+00A9
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.locale + ", " + c.name);
    PtySession s(options(c.locale));
    ASSERT_TRUE(waitUntilReadingKeys(s)) << s.stderrText();
    s.send(c.bytes);
    ASSERT_TRUE(stillWaiting(s)) << "the character answered both waits";
    EXPECT_TRUE(pageDrawn(s)) << s.screenDump();
    s.send(c.bytes);
    const ExitStatus st = s.waitExit();
    EXPECT_TRUE(st.exitedWith(0)) << describe(st) << "\n" << s.stderrText();
  }
}

TEST(CLocale, EveryRecordStaysFortyCellsWideInPlainAscii) {
  PtyOptions o = velmora();
  o.env = {{"LANG", "C"}, {"LC_ALL", "C"}};
  o.utf8 = false;
  PtySession s(o);
  ASSERT_TRUE(runToEnd(s));
  const std::string& bytes = s.received();
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80)
        << "byte " << i << " of "
        << ::testing::PrintToString(bytes.substr(i - std::min<size_t>(i, 16), 24));
  }
  EXPECT_TRUE(pageShowsOneCellStandIns(s));
}

struct NoIconv {
  const char* name;
  std::optional<std::string> locale;  // LANG and LC_ALL; nullopt: neither set
  bool asciiStandIns;                 // the C locale's page rather than the UTF-8 one
};

void PrintTo(const NoIconv& p, std::ostream* os) { *os << p.name; }

// The page with "u" for "ü" and "#" for "▒", as the C locale shows it.
std::vector<std::string> cLocalePage() {
  std::vector<std::string> rows = kPageRows;
  for (std::string& row : rows) {
    for (const auto& [from, to] : {std::pair{"ü", "u"}, std::pair{"▒", "#"}}) {
      for (size_t at = row.find(from); at != std::string::npos; at = row.find(from, at)) {
        row.replace(at, std::string_view(from).size(), to);
      }
    }
  }
  return rows;
}

class WithoutIconv : public ::testing::TestWithParam<NoIconv> {};

// Where iconv can convert nothing, ASCII needs no conversion and the two characters beyond it
// have their stand-ins: the page as the locale shows it with iconv, never a row of "?".
TEST_P(WithoutIconv, WritesThePageAsTheLocaleShowsIt) {
  PtyOptions o = velmora();
  o.env = {{"LD_PRELOAD", NO_ICONV_LIB},
           // The shim comes before the sanitizers' runtime, where the program has one.
           {"ASAN_OPTIONS", "verify_asan_link_order=0"},
           {"LANG", GetParam().locale},
           {"LC_ALL", GetParam().locale},
           {"LC_CTYPE", std::nullopt}};
  PtySession s(o);
  ASSERT_TRUE(waitUntilReadingKeys(s));
  s.send("a");
  ASSERT_TRUE(stillWaiting(s));
  EXPECT_TRUE(windowShows(s, GetParam().asciiStandIns ? cLocalePage() : kPageRows));
  EXPECT_TRUE(finalKeyEndsTheRun(s));
}

INSTANTIATE_TEST_SUITE_P(Locales, WithoutIconv,
                         ::testing::Values(NoIconv{"CLocale", "C", true},
                                           NoIconv{"LangUnset", std::nullopt, true},
                                           NoIconv{"Utf8", "C.UTF-8", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
