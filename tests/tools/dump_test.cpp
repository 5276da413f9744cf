// vistrel-tool dump: what a person sees of a datafile (--text), and the JSON
// form that pack --json gives back.
#include <gtest/gtest.h>

#include "dump.h"
#include "mkfile/mkfile.h"
#include "pack_json.h"
#include "support/test_files.h"
#include "written_file.h"

namespace {

TEST(DumpText, ShowsViewsRowCountsAndShortenedValuesAsText) {
  TempDir dir;
  std::string path = dir.path("t.mk");
  {
    mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
    mkfile::View v = s.getAs("notes[id:I,title:S,body:B,raw:B]");
    std::string title;
    for (int i = 0; i < 20; ++i) title += "中";  // 60 bytes: cut inside a character at 40
    v.add(mkfile::Row()
              .setInt("id", 7)
              .setString("title", title)
              .setBytes("body", "line one\nline two")
              .setBytes("raw", std::string("\x00\x01\x02\xff\xfe\xfd\xfc\xfb\xfa", 9)));
    for (int i = 0; i < 6; ++i) v.add(mkfile::Row().setInt("id", i));
    ASSERT_TRUE(s.commit());
  }
  std::string shown = vistrel::tools::dumpText(path);
  EXPECT_NE(shown.find("  notes[id:I,title:S,body:B,raw:B]  7 rows\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("    0:  id=7  title=\"中中中中中中中中中中中中中...\"  body=<17 bytes> \"line one.line two\""
                       "  raw=<9 bytes> 000102fffefdfcfb...\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("    ... 2 more\n"), std::string::npos) << shown;
}

// A text's stored bytes run to its final zero; one inside it (as another
// writer may leave) is part of the value, not its end.
TEST(Dump, ATextWithAZeroInsideIsShownWholeAndPacksBackExactly) {
  TempDir dir;
  std::string path = dir.path("t.mk");
  const std::string stored("entries\0for\0", 12);
  {
    mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
    mkfile::View v = s.getAs("notes[title:S]");
    v.insertRows(0);
    v.setBytes(0, "title", stored);
    ASSERT_TRUE(s.commit());
  }
  std::string text = vistrel::tools::dumpText(path);
  EXPECT_NE(text.find("    0:  title=\"entries.for\"\n"), std::string::npos) << text;
  std::string json = vistrel::tools::dumpJson(path);
  EXPECT_NE(json.find("{\"title\": {\"hex\": \"656e747269657300666f72\"}}"), std::string::npos) << json;

  std::string packed = dir.path("packed.mk");
  vistrel::tools::writeFileAtomically(packed, vistrel::tools::packJson(json));
  mkfile::Storage again = mkfile::Storage::open(packed, mkfile::Mode::ReadOnly);
  EXPECT_EQ(again.view("notes").getBytes(0, "title"), stored);
}

}  // namespace
