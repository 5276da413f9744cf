// Percent-decoding of stored-file names.
#include "protocol/percent_decoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/codepage.h"

namespace vistrel::protocol {
namespace {

struct Case {
  const char* file;
  std::optional<std::string> name;
};

// Runs each case through decodeFileName under the given code page; streaming the input text after
// EXPECT_EQ labels any failure with the name that caused it.
void check(const text::CodePage& codePage, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(decodeFileName(c.file, codePage), c.name) << c.file;
}

// std::nullopt means no decoded name is offered, either because nothing changed or because the
// result could not name a stored file. Hex digits may be upper or lower case, and only one round
// of decoding happens, so "%2541" gives "%41" rather than "A". Refused: an escaped slash, a whole
// ".." segment, a zero byte, a bad or cut-short escape, and UTF-8 that is truncated, overlong, a
// surrogate, above U+10FFFF or 0xFF. "a%2e%2eb" passes because its ".." is not a whole segment.
TEST(DecodeFileName, DecodesUtf8EscapesAndRefusesWhatNamesNoStoredFile) {
  check(text::CodePage::utf8(), {
                                    {"plain.png", std::nullopt},  // nothing to decode: the first lookup was it
                                    {"a%20b.png", "a b.png"},
                                    {"%C3%A9.png", "\xC3\xA9.png"},
                                    {"%c3%a9.png", "\xC3\xA9.png"},
                                    {"img/%E4%B8%AD.png", "img/\xE4\xB8\xAD.png"},
                                    {"%2541", "%41"},  // decoded once only
                                    {"a%2Fb.png", std::nullopt},
                                    {"a%2fb.png", std::nullopt},
                                    {"%2E%2E/secret", std::nullopt},
                                    {"img/%2e%2e", std::nullopt},
                                    {"..%2Fx", std::nullopt},
                                    {"a%2e%2eb", "a..b"},  // only a whole ".." segment
                                    {"a%00b", std::nullopt},
                                    {"a%zzb", std::nullopt},
                                    {"a%4", std::nullopt},
                                    {"a%", std::nullopt},
                                    {"%C3", std::nullopt},           // cut short
                                    {"%C0%AF", std::nullopt},        // overlong "/"
                                    {"%ED%A0%80", std::nullopt},     // a surrogate
                                    {"%F4%90%80%80", std::nullopt},  // past U+10FFFF
                                    {"%FF.png", std::nullopt},
                                });
}

// Decoded UTF-8 is converted into the runtime code page, while bytes already outside escapes are
// kept as they are. A character with no form in that page refuses the whole name.
TEST(DecodeFileName, ConvertsToTheRuntimeCodePage) {
  text::CodePage gbk;
  // ASSERT rather than EXPECT, so check never runs against a code page that failed to open.
  ASSERT_TRUE(text::CodePage::open("CP936", gbk));
  check(gbk, {
                 {"%E4%B8%AD.png", "\xD6\xD0.png"},       // 中
                 {"\xD6\xD0%20a.png", "\xD6\xD0 a.png"},  // raw code page text around an escape
                 {"%C3%A9.png", "\xA8\xA6.png"},          // é
                 {"%F0%9F%98%80.png", std::nullopt},      // an emoji the code page cannot hold
             });
}

}  // namespace
}  // namespace vistrel::protocol
