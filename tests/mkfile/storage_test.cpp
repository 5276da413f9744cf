// Library behaviour that callers rely on: opening, names, missing views and
// properties, restructuring, find/select and commit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mkfile/memory_file.h"
#include "mkfile/mkfile.h"
#include "support/test_files.h"

using mkfile::Mode;
using mkfile::Row;
using mkfile::Storage;
using mkfile::View;

namespace {

// Fixture folder set at build time.
const std::string kDir = VISTREL_FIXTURES;

// Read-only on a missing path: no datafile and no views; views made in memory still read back, but
// commit reports false and leaves no file.
TEST(Open, MissingFileReadOnlyIsEmptyAndNeverCreated) {
  TempDir dir;
  std::string path = dir.path("missing.mk");
  Storage s = Storage::open(path, Mode::ReadOnly);
  EXPECT_FALSE(s.hasDatafile());
  EXPECT_EQ(s.viewCount(), 0);
  s.getAs("a[x:I]").add(Row().setInt("x", 1));
  EXPECT_EQ(s.view("a").getInt(0, "x"), 1);  // usable in memory
  EXPECT_FALSE(s.commit());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Read-write creates the file at once, and a commit with no views leaves it at 0 bytes; a later
// commit writes the view.
TEST(Open, ReadWriteCreatesTheFileAndWritesNothingWithoutViews) {
  TempDir dir;
  std::string path = dir.path("new.mk");
  Storage s = Storage::open(path, Mode::ReadWrite);
  EXPECT_TRUE(s.isWritable());
  EXPECT_TRUE(s.commit());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  s.getAs("a[x:I]").add(Row().setInt("x", 7));
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(Storage::open(path, Mode::ReadOnly).view("a").getInt(0, "x"), 7);
}

TEST(Open, UnreadablePathsGiveEmptyStorages) {
  TempDir dir;
  // dir.path("") is the folder itself and the other path's parent is missing; both open with no
  // views, and a writer's commit fails.
  for (const std::string& path : {dir.path(""), dir.path("no/such/folder/x.mk")}) {
    Storage ro = Storage::open(path, Mode::ReadOnly);
    EXPECT_EQ(ro.viewCount(), 0) << path;
    Storage rw = Storage::open(path, Mode::ReadWrite);
    rw.getAs("a[x:I]");
    EXPECT_FALSE(rw.commit()) << path;
  }
}

// Callers say why a file could not be opened for writing from errno.
TEST(Open, AFileThatCannotBeOpenedForWritingSaysWhy) {
  TempDir dir;
  std::filesystem::create_directory(dir.path("folder"));
  const struct {
    std::string path;
    int reason;
  } cases[] = {{dir.path("no/such/folder/x.mk"), ENOENT}, {dir.path("folder"), EISDIR}};
  for (const auto& c : cases) {
    // errno is cleared so a value left by an earlier call cannot pass the check; a missing parent
    // must give ENOENT and a folder EISDIR.
    errno = 0;
    EXPECT_FALSE(mkfile::openFile(c.path, true)->isOpen()) << c.path;
    EXPECT_EQ(errno, c.reason) << c.path << ": " << std::strerror(errno);
  }
}

// A path is a text in the runtime code page (UTF-8 here), whatever form the
// system gives its file names.
TEST(Open, AFileNamedInChineseWithASpaceKeepsItsName) {
  TempDir dir;
  const std::string name = "数据 文件.mk";
  {
    Storage s = Storage::open(dir.path(name), Mode::ReadWrite);
    s.getAs("a[x:S]").add(Row().setString("x", "你好"));
    ASSERT_TRUE(s.commit());
  }
  std::vector<std::string> names;
  // The folder must list exactly one entry whose UTF-8 name equals the text given to open, space
  // included.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
    std::u8string utf8 = entry.path().filename().u8string();
    names.emplace_back(utf8.begin(), utf8.end());
  }
  EXPECT_EQ(names, std::vector<std::string>{name});
  EXPECT_EQ(Storage::open(dir.path(name), Mode::ReadOnly).view("a").getString(0, "x"), "你好");
}

TEST(Open, FileWithoutDatafileGetsOneAppendedAfterItsBytes) {
  TempDir dir;
  std::string path = dir.path("other.bin");
  // 5000 bytes that are not a datafile: the storage starts after them, at baseOffset 5000, and the
  // commit leaves them unchanged.
  std::string junk(5000, '\x5a');
  writeBytes(path, junk);
  {
    Storage s = Storage::open(path, Mode::ReadWrite);
    EXPECT_FALSE(s.hasDatafile());
    EXPECT_EQ(s.baseOffset(), 5000);
    s.getAs("t[n:S]").add(Row().setString("n", "hello"));
    ASSERT_TRUE(s.commit());
  }
  std::string bytes = readBytes(path);
  EXPECT_EQ(bytes.substr(0, 5000), junk);
  Storage again = Storage::open(path, Mode::ReadOnly);
  EXPECT_EQ(again.baseOffset(), 5000);
  EXPECT_EQ(again.view("t").getString(0, "n"), "hello");
}

TEST(Open, TrailingBytesHideTheDatafile) {
  TempDir dir;
  std::string path = dir.path("padded.mk");
  // 512 zero bytes after a valid file hide it from the default open; passing 512 as the third
  // argument skips them and finds its one view.
  writeBytes(path, readBytes(kDir + "/small.mk") + std::string(512, '\0'));
  EXPECT_EQ(Storage::open(path, Mode::ReadOnly).viewCount(), 0);
  EXPECT_EQ(Storage::open(path, Mode::ReadOnly, 512).viewCount(), 1);
}

TEST(Open, AppendedDatafilesAreFoundFromTheEnd) {
  struct Case {
    int64_t tail;
    bool found;
    int64_t base, length;
    std::string ns;
  } cases[] = {{0, true, 102745, 398, "beta"}, {398, true, 102400, 345, "alpha"}, {743, false, 102400, 0, ""}};
  for (const Case& c : cases) {
    Storage s = Storage::open(kDir + "/appended_two.bin", Mode::ReadWrite, c.tail);
    EXPECT_EQ(s.hasDatafile(), c.found) << c.tail;
    EXPECT_EQ(s.baseOffset(), c.base) << c.tail;
    EXPECT_EQ(s.length(), c.length) << c.tail;
    EXPECT_EQ(s.isWritable(), c.tail == 0) << c.tail;  // a hidden tail is always read-only
    View info = s.view("sys_info");
    // find gives -1 when no row matches, so the case without a datafile expects an empty
    // namespace.
    int row = info.find(Row().setString("name", "namespace"));
    EXPECT_EQ(row >= 0 ? std::string(info.getBytes(row, "value")) : "", c.ns) << c.tail;
  }
}

TEST(Open, DamagedDatafilesFailClearlyOrOpenEmpty) {
  std::string good = readBytes(kDir + "/small.mk");
  // Every prefix of a valid file, and a few single-byte corruptions.
  std::vector<std::string> inputs;
  // Prefixes of 0 up to one byte short of the file; the whole file is not among them.
  for (size_t n = 0; n < good.size(); ++n) inputs.push_back(good.substr(0, n));
  for (size_t at : {8u, 9u, 34u, 51u, 52u, 65u, 66u, 100u}) {
    std::string bad = good;
    // XOR with 0xFF flips every bit of the chosen byte.
    bad[at] = static_cast<char>(bad[at] ^ 0xFF);
    inputs.push_back(bad);
  }
  for (const std::string& bytes : inputs) {
    // Each input must either open, pass verify and read every value, or throw an Error whose text
    // says "damaged"; any other exception fails the test.
    try {
      Storage s(std::make_unique<mkfile::MemoryFile>(bytes, false));
      s.verify();
      // Every S and B value is read; for other types the name "" reads a missing property, which
      // gives empty.
      for (int v = 0; v < s.viewCount(); ++v) {
        View view = s.view(s.viewName(v));
        for (int r = 0; r < view.size(); ++r)
          for (const auto& p : view.properties()) (void)view.getBytes(r, p.type == 'S' || p.type == 'B' ? p.name : "");
      }
    } catch (const mkfile::Error& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
  }
}

TEST(Names, ViewsAndPropertiesMatchIgnoringCaseAndKeepTheirSpelling) {
  // The file stores mixed-case names: lookups in any case find them, while description keeps the
  // stored spelling.
  Storage s = Storage::open(kDir + "/case_names.mk", Mode::ReadOnly);
  EXPECT_EQ(s.description(),
            "Box_Files[ID:I,FileName:S,DATA:B],SYS_INFO[Name:S,Value:B],Box_Config[HomeURL:B,AppID:B]");
  View files = s.view("box_files");
  ASSERT_GT(files.size(), 0);
  EXPECT_EQ(files.getString(0, "filename"), files.getString(0, "FILENAME"));
  View info = s.view("sys_info");
  int row = info.find(Row().setString("name", "namespace"));
  ASSERT_GE(row, 0);
  EXPECT_EQ(info.getBytes(row, "value"), "CaseDemo");
  EXPECT_FALSE(s.view("box_config").getBytes(0, "homeurl").empty());
}

TEST(MissingView, LivesInMemoryUntilTheNextCommit) {
  TempDir dir;
  std::string path = dir.path("m.mk");
  Storage s = Storage::open(path, Mode::ReadWrite);
  s.getAs("real[x:I]").add(Row().setInt("x", 1));
  // A view the file lacks reads as empty with no properties; rows added to it are found under any
  // case but stay out of the description and are gone after the commit.
  View ghost = s.view("ghost");
  EXPECT_EQ(ghost.size(), 0);
  EXPECT_TRUE(ghost.properties().empty());
  ghost.add(Row().setInt("n", 5));
  EXPECT_EQ(s.view("GHOST").getInt(0, "n"), 5);
  EXPECT_EQ(s.description(), "real[x:I]");
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(s.view("ghost").size(), 0);
  EXPECT_EQ(Storage::open(path, Mode::ReadOnly).description(), "real[x:I]");
}

TEST(MissingProperty, ReadsEmptyAndSetValuesAreNotSaved) {
  TempDir dir;
  std::string path = dir.path("p.mk");
  Storage s = Storage::open(path, Mode::ReadWrite);
  View v = s.getAs("t[a:I]");
  v.add(Row().setInt("a", 3));
  // A missing property reads as zero, empty text or an empty subview and never joins the
  // structure; a value set on it lasts only until the commit.
  EXPECT_EQ(v.getInt(0, "nope"), 0);
  EXPECT_EQ(v.getDouble(0, "nope"), 0.0);
  EXPECT_EQ(v.getString(0, "nope"), "");
  EXPECT_EQ(v.getBytes(0, "nope"), "");
  EXPECT_EQ(v.getSubview(0, "nope").size(), 0);
  EXPECT_EQ(v.description(), "a:I");
  v.setString(0, "note", "temporary");
  EXPECT_EQ(v.getString(0, "note"), "temporary");
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(v.getString(0, "note"), "");
  EXPECT_EQ(Storage::open(path, Mode::ReadOnly).description(), "t[a:I]");
}

TEST(GetAs, RestructuresLikeMetakit) {
  TempDir dir;
  std::string path = dir.path("r.mk");
  {
    Storage s = Storage::open(path, Mode::ReadWrite);
    View t = s.getAs("t[a:I,b:S,c:I]");
    for (int i = 0; i < 4; ++i) t.add(Row().setInt("a", i).setString("b", "b" + std::to_string(i)).setInt("c", 10 * i));
    s.getAs("gone[x:I]").add(Row().setInt("x", 1));
    ASSERT_TRUE(s.commit());
  }
  Storage s = Storage::open(path, Mode::ReadWrite);
  // Properties are reordered, b is dropped and d and e are added; rows keep a and c under the new
  // order and read empty for d and e after reopening.
  View t = s.getAs("t[c:I,a:I,d:S,e:B]");
  // A bare name with no property list drops the view: the description afterwards lists only t.
  s.getAs("gone");
  EXPECT_EQ(s.description(), "t[c:I,a:I,d:S,e:B]");
  EXPECT_EQ(t.getString(2, "b"), "b2");            // dropped, still readable until the commit
  EXPECT_THROW(s.getAs("t[c:S]"), mkfile::Error);  // a type change is refused
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(t.getString(2, "b"), "");
  Storage back = Storage::open(path, Mode::ReadOnly);
  EXPECT_EQ(back.description(), "t[c:I,a:I,d:S,e:B]");
  View r = back.view("t");
  ASSERT_EQ(r.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.getInt(i, "a"), i);
    EXPECT_EQ(r.getInt(i, "c"), 10 * i);
    EXPECT_EQ(r.getString(i, "d"), "");
    EXPECT_EQ(r.getBytes(i, "e"), "");
  }
}

TEST(GetAs, SameStructureInOtherCaseChangesNothing) {
  TempDir dir;
  std::string path = dir.path("c.mk");
  copyFile(kDir + "/case_names.mk", path);
  std::string before = readBytes(path);
  Storage s = Storage::open(path, Mode::ReadWrite);
  s.getAs("box_files[id:i,filename:s,data:b]");
  // 33 is the length of "Box_Files[ID:I,FileName:S,DATA:B]": the stored spelling survives the
  // lower-case call, and the commit changes no byte.
  EXPECT_EQ(s.description().substr(0, 33), "Box_Files[ID:I,FileName:S,DATA:B]");
  EXPECT_TRUE(s.commit());
  EXPECT_EQ(readBytes(path), before);
}

TEST(GetAs, NestedViewsRestructureAndSurviveCommits) {
  TempDir dir;
  std::string path = dir.path("n.mk");
  {
    Storage s = Storage::open(path, Mode::ReadWrite);
    View orders = s.getAs("orders[id:I,lines[sku:S,qty:I]]");
    // Order i gets i lines with qty k + i, so order 2 has lines with qty 2 and 3.
    for (int i = 0; i < 3; ++i) {
      orders.add(Row().setInt("id", i));
      View lines = orders.getSubview(i, "lines");
      for (int k = 0; k < i; ++k) lines.add(Row().setString("sku", "s" + std::to_string(k)).setInt("qty", k + i));
    }
    ASSERT_TRUE(s.commit());
    s.getAs("orders[id:I,lines[qty:I,note:S]]").getSubview(2, "lines").setString(1, "note", "n");
    ASSERT_TRUE(s.commit());
  }
  Storage s = Storage::open(path, Mode::ReadOnly);
  s.verify();
  EXPECT_EQ(s.description(), "orders[id:I,lines[qty:I,note:S]]");
  View lines = s.view("orders").getSubview(2, "lines");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines.getInt(1, "qty"), 3);
  EXPECT_EQ(lines.getString(1, "note"), "n");
  EXPECT_EQ(lines.getString(1, "sku"), "");
}

// compareStrings folds ASCII letters to lower case: "[", "_" and "`" lie between "Z" and "a" in
// byte order, and here they sort before every letter, which only lower-case folding gives; bytes
// from 0x80 up compare unsigned and are not folded.
TEST(Compare, StringsFoldAsciiOnlyAndStopAtZero) {
  // Ascending order, with equal neighbours marked.
  struct Step {
    std::string text;
    bool equalsPrevious;
  } order[] = {{"", false},
               {"[x", false},
               {"_x", false},
               {"`x", false},
               {"ab", false},
               {"abc", false},
               {"Apple", false},
               {"apple", true},
               {"APPLE", true},
               {"ax", false},
               {"Zeta", false},
               {"zeta2", false},
               {"~x", false},
               {"\x7fx", false},
               {"\x80x", false},
               {"\xc3\x84pfel", false},
               {"\xc3\xa4pfel", false},
               {"\xc4pfel", false},
               {"\xe4pfel", false},
               {"\xffx", false}};
  // Each step must compare as exactly -1 or 0, and the reversed pair as its negation.
  for (size_t i = 1; i < std::size(order); ++i) {
    int c = mkfile::compareStrings(order[i - 1].text, order[i].text);
    EXPECT_EQ(c, order[i].equalsPrevious ? 0 : -1) << order[i - 1].text << " vs " << order[i].text;
    EXPECT_EQ(mkfile::compareStrings(order[i].text, order[i - 1].text), -c);
  }
  // A string compares only up to its first zero byte, so "ab\0zz" equals "AB"; compareBytes does
  // not fold case, and a prefix sorts first.
  EXPECT_EQ(mkfile::compareStrings(std::string("ab\0zz", 5), "AB"), 0);
  EXPECT_LT(mkfile::compareBytes("ab", "abc"), 0);
  EXPECT_NE(mkfile::compareBytes("ab", "AB"), 0);
}

TEST(Find, MatchesEveryKeyPropertyUnderItsType) {
  Storage s;
  View v = s.getAs("t[i:I,s:S,b:B,f:F,d:D]");
  v.add(Row()
            .setInt("i", 1)
            .setString("s", "\xc3\x84pfel")
            .setBytes("b", "Key")
            .setFloat("f", -0.0f)
            .setDouble("d", 0.5));
  // Rows 1 and 2 share i = 2 and rows 0 and 2 share d = 0.5; row 2 holds empty text and bytes.
  v.add(Row().setInt("i", 2).setString("s", "ab").setBytes("b", "key").setFloat("f", 1.5f).setDouble("d", 0.25));
  v.add(Row().setInt("i", 2).setString("s", "").setBytes("b", "").setFloat("f", 2.5f).setDouble("d", 0.5));
  struct Case {
    const char* what;
    Row key;
    int start;
    int expected;
  } cases[] = {
      {"int", Row().setInt("i", 2), 0, 1},
      {"int from start", Row().setInt("i", 2), 2, 2},
      {"no match", Row().setInt("i", 9), 0, -1},
      {"ascii folds", Row().setString("s", "\xc3\x84PFEL"), 0, 0},
      {"non-ascii does not fold", Row().setString("s", "\xc3\xa4pfel"), 0, -1},
      {"string key stops at zero", Row().setString("s", std::string("AB\0x", 4)), 0, 1},
      {"empty string only equals empty", Row().setString("s", ""), 0, 2},
      {"bytes are case-sensitive", Row().setBytes("b", "key"), 0, 1},
      {"float zero equals negative zero", Row().setFloat("f", 0.0f), 0, 0},
      {"two properties", Row().setInt("i", 2).setDouble("d", 0.5), 0, 2},
      {"missing property counts as empty", Row().setInt("nope", 0), 1, 1},
      {"missing property with a value matches nothing", Row().setInt("nope", 1), 0, -1},
      {"empty key matches the start row", Row(), 2, 2},
  };
  // find gives the first row at or after start that matches every property in the key, or -1; an
  // empty key matches the start row itself.
  for (const Case& c : cases) EXPECT_EQ(v.find(c.key, c.start), c.expected) << c.what;

  // select keeps rows 0 and 2, whose d is 0.5; sourceIndex maps a selected row back, writes pass
  // through to v, and inserting rows is refused.
  View sel = v.select(Row().setDouble("d", 0.5));
  ASSERT_EQ(sel.size(), 2);
  EXPECT_EQ(sel.sourceIndex(1), 2);
  sel.setInt(1, "i", 7);  // writes through
  EXPECT_EQ(v.getInt(2, "i"), 7);
  EXPECT_THROW(sel.insertRows(0), mkfile::Error);
  // Both bounds are inclusive: row 0 (-0.0, equal to 0.0) and row 1 (1.5) fall in, row 2 (2.5)
  // does not.
  View range = v.selectRange(Row().setFloat("f", 0.0f), Row().setFloat("f", 1.5f));
  ASSERT_EQ(range.size(), 2);
  EXPECT_EQ(range.sourceIndex(0), 0);
  EXPECT_EQ(range.sourceIndex(1), 1);
}

TEST(Commit, ReadOnlyStoragesAndUnchangedOnesWriteNothing) {
  TempDir dir;
  std::string path = dir.path("a.mk");
  copyFile(kDir + "/app.mk", path);
  std::string before = readBytes(path);
  {
    Storage ro = Storage::open(path, Mode::ReadOnly);
    // The change stays in memory and reads back, but a read-only commit returns false.
    ro.view("box_files").setString(0, "filename", "changed");
    EXPECT_FALSE(ro.commit());
    EXPECT_EQ(ro.view("box_files").getString(0, "filename"), "changed");
  }
  {
    Storage rw = Storage::open(path, Mode::ReadWrite);
    (void)rw.view("box_files").getBytes(5, "data");
    // Nothing changed, only a read, so this commit succeeds and the file keeps its bytes, as the
    // check after the block shows.
    EXPECT_TRUE(rw.commit());
  }
  EXPECT_EQ(readBytes(path), before);
}

TEST(Commit, IsIncrementalAndKeepsUnchangedValuesInPlace) {
  TempDir dir;
  std::string path = dir.path("big.mk");
  {
    Storage s = Storage::open(path, Mode::ReadWrite);
    View files = s.getAs("box_files[id:I,filename:S,data:B]");
    // 20 values of 100000 bytes each, about 2 MB in all.
    for (int i = 0; i < 20; ++i)
      files.add(Row()
                    .setInt("id", i)
                    .setString("filename", "f" + std::to_string(i))
                    .setBytes("data", std::string(100000, 'a' + i)));
    ASSERT_TRUE(s.commit());
  }
  auto size = std::filesystem::file_size(path);
  Storage s = Storage::open(path, Mode::ReadWrite);
  View files = s.view("box_files");
  // location gives where a stored value lies; row 7's data must be kept as a memo for the position
  // checks below.
  auto memo = files.location(7, "data");
  ASSERT_TRUE(memo && memo->memo);
  for (int round = 0; round < 10; ++round) {
    files.setString(3, "filename", "renamed" + std::to_string(round));
    EXPECT_FALSE(files.location(3, "filename"));  // changed: no place in the file yet
    ASSERT_TRUE(s.commit());
    ASSERT_TRUE(files.location(3, "filename"));
  }
  // Ten commits of one small change: the 2 MB of memos were never rewritten,
  // and space freed by one commit was reused by the next.
  EXPECT_LT(std::filesystem::file_size(path), size + 1024);
  EXPECT_EQ(files.location(7, "data")->position, memo->position);
  files.add(Row().setInt("id", 20).setBytes("data", "tiny"));
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(files.location(7, "data")->position, memo->position);
  // Reopened, the last rename and the added row's bytes must be there, and verify must pass.
  Storage back = Storage::open(path, Mode::ReadOnly);
  back.verify();
  EXPECT_EQ(back.view("box_files").getString(3, "filename"), "renamed9");
  EXPECT_EQ(back.view("box_files").getBytes(20, "data"), "tiny");
}

TEST(Location, PointsAtTheStoredBytesInTheFile) {
  std::string path = kDir + "/appended_two.bin";
  std::string file = readBytes(path);
  Storage s = Storage::open(path, Mode::ReadOnly);
  View info = s.view("sys_info");
  int row = info.find(Row().setString("name", "namespace"));
  auto at = info.location(row, "value");
  ASSERT_TRUE(at);
  // position is relative to the datafile's start, so baseOffset is added to reach the file offset,
  // 103001 here.
  EXPECT_EQ(s.baseOffset() + at->position, 103001);
  EXPECT_EQ(file.substr(s.baseOffset() + at->position, at->size), "beta");
  View names = s.view("sys_info");
  auto text = names.location(row, "name");  // a string's bytes include its zero
  ASSERT_TRUE(text);
  // "namespace" is 9 bytes, and the trailing zero makes the stored size 10.
  EXPECT_EQ(file.substr(s.baseOffset() + text->position, text->size), std::string("namespace\0", 10));
}

}  // namespace
