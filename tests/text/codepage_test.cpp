// The runtime code page: lead bytes, conversions both ways, lower-casing and comparing.
#include "text/codepage.h"

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vistrel::text {
namespace {

const std::string kChineseUtf8 = "\xe4\xb8\xad\xe6\x96\x87";  // 中文
const std::string kChineseGbk = "\xd6\xd0\xce\xc4";
const std::string kReplacement = "\xef\xbf\xbd";

CodePage opened(const char* name) {
  CodePage page;
  EXPECT_TRUE(CodePage::open(name, page)) << name;
  return page;
}

TEST(CodePage, KnowsTheLeadBytesOfDoubleByteCodePages) {
  const CodePage gbk = opened("CP936");
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_EQ(gbk.isLeadByte(static_cast<unsigned char>(byte)), byte >= 0x81 && byte <= 0xFE) << byte;
  for (const char* name : {"UTF-8", "utf8", "CP1252", "ISO-8859-1"}) {
    const CodePage page = opened(name);
    for (int byte = 0; byte < 256; ++byte)
      EXPECT_FALSE(page.isLeadByte(static_cast<unsigned char>(byte))) << name << " " << byte;
  }
}

TEST(CodePage, RefusesUnknownAndNonAsciiCharacterSets) {
  for (const char* name : {"", "NO-SUCH-CODEPAGE", "UTF-16", "UCS-4", "EBCDIC-US", "IBM037", "CP", "CP99999"}) {
    CodePage page = CodePage::utf8();
    EXPECT_FALSE(CodePage::open(name, page)) << name;
    EXPECT_EQ(page.name(), "UTF-8") << "a refused name leaves the result alone";
  }
}

struct Conversion {
  const char* codePage;
  std::string utf8, ansi;
};

TEST(CodePage, ConvertsBothWays) {
  const Conversion cases[] = {
      {"CP936", "", ""},
      {"CP936", "plain ascii {\"a\":1}", "plain ascii {\"a\":1}"},
      {"CP936", kChineseUtf8, kChineseGbk},
      {"CP936", "a" + kChineseUtf8 + "\n" + kChineseUtf8 + "z", "a" + kChineseGbk + "\n" + kChineseGbk + "z"},
      {"CP936",
       std::string("x\0"
                   "\xe4\xb8\xad",
                   5),
       std::string("x\0"
                   "\xd6\xd0",
                   4)},
      {"GBK", "\xe2\x82\xac", "\x80"},  // the euro sign
      {"CP1252", "caf\xc3\xa9 \xe2\x82\xac", "caf\xe9 \x80"},
      {"ISO-8859-1", "\xc3\xbf", "\xff"},
      {"UTF-8", kChineseUtf8, kChineseUtf8},
      // The names the usual code pages go by.
      {"gbk", kChineseUtf8, kChineseGbk},
      {"cp936", kChineseUtf8, kChineseGbk},
      {"windows-1252", "\xc3\xa9", "\xe9"},
      {"CP1251", "\xd1\x8f", "\xff"},  // ya
      {"KOI8-R", "\xd1\x8f", "\xd1"},
      {"ISO-8859-2", "\xc5\x82", "\xb3"},     // l with stroke
      {"CP932", "\xe6\x97\xa5", "\x93\xfa"},  // sun
      {"Shift_JIS", "\xe6\x97\xa5", "\x93\xfa"},
      {"CP950", "\xe4\xb8\xad", "\xa4\xa4"},
      {"BIG5", "\xe4\xb8\xad", "\xa4\xa4"},
      {"CP949", "\xed\x95\x9c", "\xc7\xd1"},  // han
      {"EUC-KR", "\xed\x95\x9c", "\xc7\xd1"},
  };
  for (const auto& c : cases) {
    const CodePage page = opened(c.codePage);
    EXPECT_EQ(page.utf8ToAnsi(c.utf8), c.ansi) << c.codePage;
    EXPECT_EQ(page.ansiToUtf8(c.ansi), c.utf8) << c.codePage;
  }
}

TEST(CodePage, ToAnsiKeepsWhatItCannotConvertAndGoesOn) {
  const struct {
    const char* codePage;
    std::string utf8, ansi;
  } cases[] = {
      // A character the code page lacks becomes "?", once per character,
      // even outside the BMP.
      {"CP936",
       "a\xf0\x9f\x98\x80"
       "b" +
           kChineseUtf8,
       "a?b" + kChineseGbk},
      {"CP1252", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "??"},
      // Never a look-alike: a-macron is not "a".
      {"CP1252", "\xc4\x81\xc3\xa9", "?\xe9"},
      // Nor a code the code page leaves undefined: a C1 control in CP1252, a
      // private-use character in CP936's user-defined areas.
      {"CP1252", "\xc2\x81", "?"},
      {"CP936", "\xee\x80\x80" + kChineseUtf8, "?" + kChineseGbk},
      // Bytes that are not UTF-8 are kept, so text already in GBK passes.
      {"CP936", "a" + kChineseGbk + "b", "a" + kChineseGbk + "b"},
      {"CP936", "\xff\xfe" + kChineseUtf8, "\xff\xfe" + kChineseGbk},
      {"CP1252", "\xe9\xc3\xa9", "\xe9\xe9"},
      // Overlong forms and surrogates are not UTF-8 either.
      {"CP936",
       "\xc0\xaf"
       "x",
       "\xc0\xaf"
       "x"},
      {"CP936",
       "\xed\xa0\x80"
       "x",
       "\xed\xa0\x80"
       "x"},
      // A character cut off at the end.
      {"CP936", kChineseUtf8 + "\xe4\xb8", kChineseGbk + "\xe4\xb8"},
  };
  for (const auto& c : cases) EXPECT_EQ(opened(c.codePage).utf8ToAnsi(c.utf8), c.ansi) << c.codePage;
}

TEST(CodePage, ToUtf8AlwaysGivesValidUtf8AndGoesOn) {
  const struct {
    const char* codePage;
    std::string ansi, utf8;
  } cases[] = {
      {"CP936",
       "\xff"
       "a",
       kReplacement + "a"},
      {"CP936", kChineseGbk + "\xd6", kChineseUtf8 + kReplacement},           // lone lead byte at the end
      {"CP936", "\xd6\n" + kChineseGbk, kReplacement + "\n" + kChineseUtf8},  // lead byte without a trail
      {"CP1252", "\x81x\xe9", kReplacement + "x\xc3\xa9"},                    // a byte CP1252 leaves undefined
      // A user-defined code, then a byte no code starts with; as everywhere,
      // decoding goes on with the byte after the first that failed.
      {"CP936", "\xaa\xa1;" + kChineseGbk + "\xff", kReplacement + kReplacement + ";" + kChineseUtf8 + kReplacement},
      // A bad byte far into a long text, after a character across 4096.
      {"CP936", std::string(4095, 'a') + kChineseGbk + "\x81\x7f" + kChineseGbk,
       std::string(4095, 'a') + kChineseUtf8 + kReplacement + "\x7f" + kChineseUtf8},
      {"UTF-8", "a\xff\xc3(" + kChineseUtf8, "a" + kReplacement + kReplacement + "(" + kChineseUtf8},
      {"UTF-8", "\xe4\xb8", kReplacement + kReplacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opened(c.codePage).ansiToUtf8(c.ansi), c.utf8) << c.codePage;
    EXPECT_EQ(opened(c.codePage).ansiToUtf8(std::string(c.ansi)), c.utf8) << c.codePage << ", handed over";
  }
}

// Long texts are converted in pieces; where a piece ends must not change
// how a byte that does not decode, and the bytes after it, are read.
TEST(CodePage, ToUtf8ReadsABadByteAlikeWhereverItFalls) {
  const CodePage gbk = opened("CP936");
  const std::string bad[] = {
      "\xaa\xa1\xd6\xd0\xce\xc4;",  // after a user-defined code, pairs start one byte on
      "\xd6;" + kChineseGbk + ";",
      "\xff" + kChineseGbk + ";",
      "\x81\x7f\x81\x40;",
  };
  std::vector<size_t> offsets;
  for (size_t start : {size_t{0}, size_t{2040}, size_t{4085}, size_t{8180}})
    for (size_t offset = start; offset < start + 20; ++offset) offsets.push_back(offset);
  for (const std::string& text : bad) {
    const std::string alone = gbk.ansiToUtf8(text);
    for (size_t offset : offsets) {
      const std::string before(offset, 'a');
      ASSERT_EQ(gbk.ansiToUtf8(before + text + kChineseGbk), before + alone + kChineseUtf8) << offset;
    }
    std::string repeated, expected;
    for (int i = 0; i < 1000; ++i) repeated += text, expected += alone;
    EXPECT_EQ(gbk.ansiToUtf8(repeated), expected);
  }
}

// A large answer that needs no change is handed back in its own buffer.
TEST(CodePage, ToUtf8HandsBackWhatNeedsNoChange) {
  const struct {
    const char* codePage;
    std::string text;
    bool kept;
  } cases[] = {
      {"CP936", std::string(1 << 16, 'a'), true},
      {"CP936", std::string(1 << 16, 'a') + kChineseGbk, false},
      {"UTF-8", std::string(1 << 16, 'a') + kChineseUtf8, true},
      {"UTF-8", std::string(1 << 16, 'a') + "\xff", false},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const char* buffer = text.data();
    std::string utf8 = opened(c.codePage).ansiToUtf8(std::move(text));
    EXPECT_EQ(utf8 == c.text, c.kept) << c.codePage;
    EXPECT_EQ(utf8.data() == buffer, c.kept) << c.codePage;
  }
}

TEST(CodePage, LowerCasesOnlyAsciiCapitalsOutsideDoubleByteCharacters) {
  const struct {
    const char* codePage;
    std::string text, lower;
  } cases[] = {
      {"CP936", "ABC xyz [@Z]", "abc xyz [@z]"},
      {"CP936",
       "\x81\x41"
       "B",
       "\x81\x41"
       "b"},  // 0x41 is a trail byte here
      {"CP936", "A\xd6\x5a\xd6\xd0Z", "a\xd6\x5a\xd6\xd0z"},
      {"CP936",
       "\x81\x81"
       "A",
       "\x81\x81"
       "a"},                        // a lead byte as trail: the pair ends there
      {"CP936", "Q\xd6", "q\xd6"},  // lone lead byte at the end
      {"UTF-8",
       "\xc3\x41"
       "B",
       "\xc3\x61"
       "b"},  // no ASCII byte is ever inside a UTF-8 character
      {"CP1252",
       "\xc9"
       "A",
       "\xc9"
       "a"},  // only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(opened(c.codePage).lowerAnsi(c.text), c.lower) << c.codePage;
}

TEST(CodePage, IgnoringCaseMeansEqualAfterLowerCasing) {
  const CodePage gbk = opened("CP936");
  const CodePage utf8 = CodePage::utf8();
  EXPECT_TRUE(gbk.equalsIgnoreCaseAnsi("Main", "mAIN"));
  EXPECT_FALSE(gbk.equalsIgnoreCaseAnsi("\x81\x41", "\x81\x61"));
  EXPECT_TRUE(utf8.equalsIgnoreCaseAnsi("\x81\x41", "\x81\x61"));
  EXPECT_FALSE(gbk.equalsIgnoreCaseAnsi("main", "mains"));

  // Random texts over bytes that matter: capitals, their lower-case forms
  // and lead bytes, in every arrangement.
  const char alphabet[] = {'A', 'a', 'Z', 'z', '@', '[', '\x81', '\xd6', '\xfe', '\xff'};
  std::mt19937 random(8);
  auto randomText = [&] {
    std::string text(random() % 6, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string a = randomText();
    std::string b = a;
    for (char& c : b)  // flip the case of some bytes, so many pairs are close
      if (random() % 3 == 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) c ^= 0x20;
    if (random() % 4 == 0) b = randomText();
    for (const CodePage* page : {&gbk, &utf8})
      ASSERT_EQ(page->equalsIgnoreCaseAnsi(a, b), page->lowerAnsi(a) == page->lowerAnsi(b))
          << page->name() << " '" << a << "' '" << b << "'";
  }
}

// Sets and restores the variables the code page is chosen by.
class EnvironmentCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables)
      if (const char* value = std::getenv(name)) saved_[name] = value;
  }
  void TearDown() override {
    for (const char* name : kVariables) set(name, saved_.count(name) ? saved_[name].c_str() : nullptr);
  }

  // Sets the variable, or removes it when `value` is null.
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    // _putenv changes the process's environment as well as the C runtime's.
    _putenv((std::string(name) + "=" + (value ? value : "")).c_str());
#else
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
#endif
  }

 private:
  static constexpr const char* kVariables[] = {"VISTREL_CODEPAGE", "LC_ALL"};
  std::map<std::string, std::string> saved_;
};

TEST_F(EnvironmentCodePage, VariableOverridesTheLocale) {
  set("VISTREL_CODEPAGE", "CP936");
  std::string problem;
  const CodePage page = CodePage::fromEnvironment(&problem);
  EXPECT_EQ(page.name(), "CP936");
  EXPECT_TRUE(page.isLeadByte(0xd6));
  EXPECT_EQ(problem, "");
}

TEST_F(EnvironmentCodePage, UnusableVariableFallsBackToTheLocaleAndSaysSo) {
  set("VISTREL_CODEPAGE", nullptr);
  const CodePage fromLocale = CodePage::fromEnvironment();
  set("VISTREL_CODEPAGE", "NO-SUCH-CODEPAGE");
  std::string problem;
  const CodePage page = CodePage::fromEnvironment(&problem);
  EXPECT_EQ(page.name(), fromLocale.name());
  EXPECT_EQ(problem, "VISTREL_CODEPAGE names no usable code page: NO-SUCH-CODEPAGE");
}

// Without the variable: UTF-8 on Windows, whose ANSI code page is a setting
// of the machine; on POSIX systems the locale's, where the plain C locale
// counts as UTF-8.
TEST_F(EnvironmentCodePage, WithoutTheVariableThePlainLocaleReadsUtf8) {
  set("VISTREL_CODEPAGE", nullptr);
  set("LC_ALL", "C");
  std::string problem;
  const CodePage page = CodePage::fromEnvironment(&problem);
  EXPECT_TRUE(page.isUtf8()) << page.name();
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace vistrel::text
