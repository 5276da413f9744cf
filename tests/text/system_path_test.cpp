// Paths between the runtime's texts and the system's file names.
#include "text/system_path.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace vistrel::text {
namespace {

#ifdef _WIN32
constexpr bool kNamesAreBytes = false;  // UTF-16, converted from the code page
#else
constexpr bool kNamesAreBytes = true;
#endif

CodePage opened(const char* name) {
  CodePage page;
  EXPECT_TRUE(CodePage::open(name, page)) << name;
  return page;
}

TEST(SystemPath, GivesTheSystemsNameAndTakesItBack) {
  const struct {
    const char* codePage;
    std::string text;
    std::wstring windowsName;
  } cases[] = {
      {"UTF-8", "C:/data/notes.mk", L"C:/data/notes.mk"},
      {"UTF-8", "\xe4\xb8\xad\xe6\x96\x87 \xe7\x9b\xae\xe5\xbd\x95/a b.mk", L"\u4e2d\u6587 \u76ee\u5f55/a b.mk"},
      {"CP936", "\xd6\xd0\xce\xc4 \xc4\xbf\xc2\xbc\\a b.mk", L"\u4e2d\u6587 \u76ee\u5f55\\a b.mk"},
      {"CP1252", "caf\xe9 \x80.mk", L"caf\u00e9 \u20ac.mk"},
  };
  for (const auto& c : cases) {
    const CodePage page = opened(c.codePage);
    const std::filesystem::path path = systemPath(c.text, page);
    if (kNamesAreBytes)
      EXPECT_EQ(path.native().size(), c.text.size()) << c.codePage;
    else
      EXPECT_EQ(path.wstring(), c.windowsName) << c.codePage;
    EXPECT_EQ(pathText(path, page), c.text) << c.codePage;
  }
}

// A text that is not valid in the code page still names a file: on Windows
// its undecodable bytes become U+FFFD, and the name reads back that way.
TEST(SystemPath, TakesTextsThatDoNotDecode) {
  const struct {
    const char* codePage;
    std::string text;
    std::wstring windowsName;
    std::string windowsText;
  } cases[] = {
      {"UTF-8", "a\xff b\xe4\xb8", L"a\ufffd b\ufffd\ufffd", "a\xef\xbf\xbd b\xef\xbf\xbd\xef\xbf\xbd"},
      {"CP936", "a\xd6 b\xd6", L"a\ufffd b\ufffd", "a? b?"},
  };
  for (const auto& c : cases) {
    const CodePage page = opened(c.codePage);
    const std::filesystem::path path = systemPath(c.text, page);
    if (kNamesAreBytes) continue;
    EXPECT_EQ(path.wstring(), c.windowsName) << c.codePage;
    EXPECT_EQ(pathText(path, page), c.windowsText) << c.codePage;
  }
}

// A name the system gives may hold what no code page does: an unpaired
// surrogate on Windows. It reads as U+FFFD rather than throwing.
TEST(SystemPath, ReadsNamesWithUnpairedSurrogates) {
  if (kNamesAreBytes) GTEST_SKIP() << "file names are bytes here";
  const std::filesystem::path path(std::wstring(L"a\xd800.mk"));
  EXPECT_EQ(pathText(path, CodePage::utf8()), "a\xef\xbf\xbd.mk");
  EXPECT_EQ(pathText(path, opened("CP936")), "a?.mk");
}

// A file made under a name with Chinese characters and blanks is listed
// under the same name.
TEST(SystemPath, NamesRealFiles) {
  const std::string name = "\xe4\xb8\xad\xe6\x96\x87 \xe7\x9b\xae\xe5\xbd\x95.mk";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("text-test-" + std::to_string(std::random_device()()));
  std::filesystem::create_directory(folder);
  const CodePage utf8 = CodePage::utf8();
  std::ofstream(systemPath(pathText(folder, utf8) + "/" + name, utf8)) << "x";
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    listed.push_back(pathText(entry.path().filename(), utf8));
  std::filesystem::remove_all(folder);
  EXPECT_EQ(listed, std::vector<std::string>{name});
}

}  // namespace
}  // namespace vistrel::text
