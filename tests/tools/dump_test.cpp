// vistrel-tool dump --text: what a person sees of a datafile.
#include <gtest/gtest.h>

#include "dump.h"
#include "mkfile/mkfile.h"
#include "support/test_files.h"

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

}  // namespace
