// Cutting mem: URLs: extractBetween and parseMemUrl.
#include "protocol/mem_url.h"

#include <gtest/gtest.h>

#include "support/scripted_user_interface.h"
#include "text/codepage.h"

namespace vistrel::protocol {
namespace {

using testing::ScriptedUserInterface;

struct ExtractCase {
  std::string source, start, end, expected;
};

TEST(ExtractBetween, CutsTrimsAndMatchesMarkersExactly) {
  const ExtractCase cases[] = {
      {"a/b/c", "", "/", "a"},
      {"a/b/c", "/", "", "b/c"},
      {"   x   ", "", "", "x"},
      {"abc", "z", "", ""},
      {"k=/v", "=", "/", ""},
      {"", "", "", ""},
      {"", "a", "", ""},
      {"abc", "c", "", ""},                          // marker at the very end
      {"a = 3", "", "=", "a"},                       // trimmed before the cut
      {"a =  3 ", "=", "", "3"},                     // and after
      {"\t\r\n id \x01", "", "", "id"},              // every byte up to 32 is trimmed
      {"\xA0x\xA0", "", "", "\xA0x\xA0"},            // bytes above 127 are not blanks
      {"select a FROM t from u", "from", " ", "u"},  // markers keep their case
      {"a/b", "/", "/", "b"},                        // end marker absent from the rest
      {"x/ /y", "/", "/", ""},                       // blank between markers
      {"start ab end cd end", "start", "end", "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extractBetween(c.source, c.start, c.end), c.expected)
        << "source '" << c.source << "' start '" << c.start << "' end '" << c.end << "'";
}

enum class Shown { None, DatabaseName, TableName, Namespace };

struct SplitCase {
  std::string url;
  bool ok;
  std::string namespaceName, table, file;
  Shown message;
};

std::string_view messageText(Shown shown) {
  switch (shown) {
    case Shown::DatabaseName:
      return message::kDatabaseNameEmpty;
    case Shown::TableName:
      return message::kTableNameEmpty;
    case Shown::Namespace:
      return message::kNamespaceMissing;
    case Shown::None:
      break;
  }
  return {};
}

void expectSplits(const text::CodePage& codePage, const std::vector<SplitCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ScriptedUserInterface ui;
    const auto url = parseMemUrl(c.url, codePage, ui);
    ASSERT_EQ(url.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(url->namespaceName, c.namespaceName);
      EXPECT_EQ(url->table, c.table);
      EXPECT_EQ(url->file, c.file);
    }
    if (c.message == Shown::None) {
      EXPECT_TRUE(ui.messages.empty());
    } else {
      EXPECT_EQ(ui.messages, std::vector<std::string>{codePage.utf8ToAnsi(messageText(c.message))});
    }
  }
}

TEST(ParseMemUrl, SplitsEveryForm) {
  expectSplits(text::CodePage::utf8(),
               {
                   {"mem://vistrel/Main/Index.HTML", true, "main", "box_files", "index.html", Shown::None},
                   {"mem://vistrel/main/img//a.png", true, "main", "box_files", "img/a.png", Shown::None},
                   {"mem://vistrel/main/img///a.png", true, "main", "box_files", "img//a.png", Shown::None},
                   {"mem://vistrel/main/a////b", true, "main", "box_files", "a//b", Shown::None},
                   {"mem://vistrel/main/docs/", true, "main", "box_files", "docs", Shown::None},
                   {"mem://vistrel/main/", false, "", "", "", Shown::None},
                   {"mem://vistrel/main/   ", false, "", "", "", Shown::None},
                   {"mem://vistrel/main/page.html?id=3", true, "main", "box_files", "page.html?id=3", Shown::None},
                   {"mem://vistrel//index.html", true, "", "box_files", "index.html", Shown::None},
                   {"mem://vistrel/index.html", false, "", "", "", Shown::Namespace},
                   {"mem://vistrel/mydata.html", false, "", "", "", Shown::Namespace},
                   {"mem://vistrel/mydata/lib/items/logo.png", true, "lib", "items", "logo.png", Shown::None},
                   {"MEM://Vistrel/MyData/Lib/Items/Logo.PNG", true, "lib", "items", "logo.png", Shown::None},
                   {"mem://vistrel/mydata/lib/items/img//a/", true, "lib", "items", "img/a", Shown::None},
                   {"mem://vistrel/mydata/lib", false, "", "", "", Shown::TableName},
                   {"mem://vistrel/mydata/lib/", false, "", "", "", Shown::TableName},
                   {"mem://vistrel/mydata/", false, "", "", "", Shown::DatabaseName},
                   {"mem://vistrel/mydata/ /x/y", false, "", "", "", Shown::DatabaseName},
                   {"mem://vistrel/mydata/lib/items/", false, "", "", "", Shown::None},
                   // Ours only from the very start.
                   {"x mem://vistrel/main/a.html", false, "", "", "", Shown::None},
                   {"x mem://vistrel/mydata/lib/items/a.png", false, "", "", "", Shown::None},
                   {"http://example.com/index.html", false, "", "", "", Shown::None},
                   {"mem://vistrel", false, "", "", "", Shown::None},
                   {"", false, "", "", "", Shown::None},
                   // Escapes are never decoded; only their letters are lower-cased.
                   {"mem://vistrel/main/a%20b%2F.html", true, "main", "box_files", "a%20b%2f.html", Shown::None},
                   // The emptiness check comes before the trailing "/" is cut, so a lone
                   // "/" leaves an ok split naming the empty file, which no row matches.
                   {"mem://vistrel/main//", true, "main", "box_files", "", Shown::None},
               });
}

// Only a URL that starts with our host is ours: another host, a user name or
// a port before it, or our prefix somewhere further on, never names a file.
TEST(ParseMemUrl, OurHostComesFirstAndAlone) {
  expectSplits(
      text::CodePage::utf8(),
      {
          {" mem://vistrel/main/a.html", false, "", "", "", Shown::None},
          {"mem://x@vistrel/main/a.html", false, "", "", "", Shown::None},
          {"mem://vistrel@vistrel/main/a.html", false, "", "", "", Shown::None},
          {"mem://x@vistrel/default/mem://vistrel/doc/evil.html", false, "", "", "", Shown::None},
          {"mem://vistrel:80/main/a.html", false, "", "", "", Shown::None},
          {"mem://vistrel:/main/a.html", false, "", "", "", Shown::None},
          {"mem://vistrel.doc/main/a.html", false, "", "", "", Shown::None},
          {"mem://646f63.doc.vistrel/main/a.html", false, "", "", "", Shown::None},
          {"mem://vist%72el/main/a.html", false, "", "", "", Shown::None},
          {"mem://%76istrel/main/a.html", false, "", "", "", Shown::None},
          {"mem:///main/a.html", false, "", "", "", Shown::None},
          {"mem:///vistrel/main/a.html", false, "", "", "", Shown::None},
          {"mem:/vistrel/main/a.html", false, "", "", "", Shown::None},
          {"mem:vistrel/main/a.html", false, "", "", "", Shown::None},
          {"MEM://VISTREL/Main/A.html", true, "main", "box_files", "a.html", Shown::None},
          // A second URL in the path is a file name of the first namespace.
          {"mem://vistrel/default/mem://vistrel/doc/evil.html", true, "default", "box_files",
           "mem:/vistrel/doc/evil.html", Shown::None},
          {"mem://vistrel/mydata/lib/items/mem://vistrel/doc/evil.html", true, "lib", "items",
           "mem:/vistrel/doc/evil.html", Shown::None},
          // Blanks around a name never let it match further on, in a second URL.
          {"mem://vistrel/ doc /mem://vistrel/doc/evil.html", false, "", "", "", Shown::Namespace},
          {"mem://vistrel/mydata/ lib /mem://vistrel/mydata/lib/items/a.png", false, "", "", "", Shown::TableName},
          {"mem://vistrel/mydata/lib/ items /mem://vistrel/mydata/lib/items/a.png", false, "", "", "", Shown::None},
      });
}

TEST(ParseMemUrl, LowerCasingKeepsDoubleByteCharactersWhole) {
  text::CodePage gbk;
  ASSERT_TRUE(text::CodePage::open("CP936", gbk));
  // 0x81 0x41 and 0xD6 0x5A are GBK characters whose second byte looks like
  // an ASCII capital; lower-casing it would name a different file.
  expectSplits(gbk, {
                        {"mem://vistrel/Main/\x81\x41.HTML", true, "main", "box_files", "\x81\x41.html", Shown::None},
                        {"mem://vistrel/mydata/\xd6\x5a/ITEMS/\xd6\xd0\xce\xc4.png", true, "\xd6\x5a", "items",
                         "\xd6\xd0\xce\xc4.png", Shown::None},
                        // Messages reach the user in the runtime code page.
                        {"mem://vistrel/mydata/lib", false, "", "", "", Shown::TableName},
                    });
  ScriptedUserInterface ui;
  parseMemUrl("mem://vistrel/mydata/lib", gbk, ui);
  EXPECT_EQ(ui.messages.at(0), "\xb1\xed\xc3\xfb\xb2\xbb\xc4\xdc\xce\xaa\xbf\xd5");
}

}  // namespace
}  // namespace vistrel::protocol
