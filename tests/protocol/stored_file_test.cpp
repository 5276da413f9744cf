// Serving stored files for page loads.
#include <gtest/gtest.h>

#include "protocol/stored_file.h"
#include "support/scripted_user_interface.h"
#include "text/codepage.h"

namespace {

// Builds an in-memory storage with three tables. box_files repeats "page.html" with later data
// "second" to show that the first row wins. It also holds an empty-data row and names with a
// space, with é, with a literal "%25" and nested under "a/". items has only filename and data, and
// plain lacks both.
class StoredFile : public ::testing::Test {
 protected:
  StoredFile() {
    mkfile::View files = database.getAs("box_files[id:I,filename:S,data:B]");
    files.add(mkfile::Row().setString("filename", "page.html").setBytes("data", "<p>page</p>"));
    files.add(mkfile::Row().setString("filename", "Images/Logo.PNG").setBytes("data", std::string("\x89PNG\0x", 6)));
    files.add(mkfile::Row().setString("filename", "page.html").setBytes("data", "second"));
    files.add(mkfile::Row().setString("filename", "empty.txt"));
    files.add(mkfile::Row().setString("filename", "img/a b.png").setBytes("data", "space"));
    files.add(mkfile::Row().setString("filename", "img/\xC3\xA9.png").setBytes("data", "e-acute"));
    // The stored name really contains "%25", so the lookup as written finds it before decoding
    // could turn it into "100%.txt".
    files.add(mkfile::Row().setString("filename", "100%25.txt").setBytes("data", "as written"));
    files.add(mkfile::Row().setString("filename", "a/b.png").setBytes("data", "nested"));
    database.getAs("items[filename:S,data:B]").add(mkfile::Row().setString("filename", "a").setBytes("data", "A"));
    database.getAs("plain[name:S]");
  }

  // response is preset to "stale", so a refused file that leaves it untouched shows as "stale" in
  // the expected bytes.
  bool serve(std::string_view table, std::string_view file) {
    response = "stale";
    return vistrel::protocol::serveStoredFile(database, table, file, response, codePage, ui);
  }

  mkfile::Storage database;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  vistrel::testing::ScriptedUserInterface ui;
  std::string response;
};

// The query string is dropped, the name matches regardless of case ("images/logo.png" finds
// "Images/Logo.PNG"), and surrounding spaces are trimmed. An empty data property serves as "", and
// the zero byte inside the 6-byte PNG text survives. A name that is simply missing returns false
// without any message.
TEST_F(StoredFile, ServesTheFirstRowWhoseNameMatches) {
  struct Case {
    const char* table;
    const char* file;
    bool served;
    std::string bytes;
  } cases[] = {
      {"box_files", "page.html?id=3", true, "<p>page</p>"},
      {"box_files", "images/logo.png", true, std::string("\x89PNG\0x", 6)},
      {"box_files", " page.html ", true, "<p>page</p>"},
      {"box_files", "empty.txt", true, ""},
      {"items", "a", true, "A"},
      {"items", "missing.html", false, "stale"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serve(c.table, c.file), c.served) << c.file;
    EXPECT_EQ(response, c.bytes) << c.file;
  }
  EXPECT_TRUE(ui.messages.empty());
}

// Names are looked up as written, then percent-decoded; an escaped slash is
// part of a name and never reaches the nested file.
TEST_F(StoredFile, FindsEscapedNamesAfterTheNameAsWritten) {
  struct Case {
    const char* file;
    bool served;
    std::string bytes;
  } cases[] = {
      {"img/a%20b.png", true, "space"},         {"img/a%20b.png?v=1", true, "space"},
      {"img/%c3%a9.png", true, "e-acute"},      {"img/%C3%A9.png", true, "e-acute"},
      {"100%25.txt", true, "as written"},       {"a%2fb.png", false, "stale"},
      {"img/%2e%2e/a%20b.png", false, "stale"}, {"img/a%00b.png", false, "stale"},
  };
  // "a%2fb.png" decodes to "a/b.png", which exists as a row, yet it must still be refused; the
  // same holds for a ".." segment and an escaped zero byte.
  for (const Case& c : cases) {
    EXPECT_EQ(serve("box_files", c.file), c.served) << c.file;
    EXPECT_EQ(response, c.bytes) << c.file;
  }
  EXPECT_TRUE(ui.messages.empty());
}

// A missing table gives exactly one message naming it. A table without the needed properties gives
// a second message, and the test checks only that it names "filename".
TEST_F(StoredFile, MissingTableOrPropertiesAreReported) {
  EXPECT_FALSE(serve("nothere", "a"));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "发现严重错误，未能找到表 nothere , 请检查js代码");
  EXPECT_FALSE(serve("plain", "a"));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ui.messages[1].find("filename"), std::string::npos);
}

}  // namespace
