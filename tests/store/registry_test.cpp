// The registry of open datafiles and the row accessors.
#include <gtest/gtest.h>

#include "store/database_registry.h"
#include "store/value_access.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

using vistrel::store::DatabaseRegistry;
using vistrel::store::OpenMode;

namespace {

// The folder of fixture files, given to the build as a macro.
const std::string kDir = VISTREL_FIXTURES;

// ui and codePage are declared before registry because members are built in declaration order and
// registry is built from both.
class Registry : public ::testing::Test {
 protected:
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  DatabaseRegistry registry{ui, codePage};
  TempDir dir;

  // A datafile holding a sys_info namespace and one box_files row.
  std::string datafile(const std::string& name, const std::string& ns) {
    // Committing before returning puts the datafile on disk for the registry to open. Its one
    // box_files row holds the namespace as its data, so a test can tell which file was registered.
    std::string path = dir.path(name);
    mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
    s.getAs("sys_info[name:S,value:B]").add(mkfile::Row().setString("name", "namespace").setBytes("value", ns));
    s.getAs("box_files[id:I,filename:S,data:B]")
        .add(mkfile::Row().setString("filename", "index.html").setBytes("data", ns));
    s.commit();
    return path;
  }
};

// "Lib" is registered and found as "LIB". Opening another file under the same namespace replaces
// the first entry, and databasePath then names the new file. An empty name finds nothing.
TEST_F(Registry, NamespacesMatchIgnoringCaseAndReopeningReplaces) {
  auto* first = registry.openDatabase(datafile("a.mk", "lib"), "Lib", OpenMode::ReadOnly);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(registry.findDatabase("LIB"), first);
  auto* second = registry.openDatabase(datafile("b.mk", "lib"), "lib", OpenMode::ReadWrite);
  EXPECT_EQ(registry.findDatabase("lib"), second);
  EXPECT_EQ(registry.databasePath(second), dir.path("b.mk"));
  EXPECT_EQ(registry.findDatabase(""), nullptr);
}

// Sharing needs the target open first, so it gives nullptr before "app" is opened. Afterwards,
// "default" reaches the same datafile: a write through one name is seen through the other. Because
// "app" was opened with OwnPages, pages may call "default". Closing commits that write, and the
// file's own namespace stays "app".
TEST_F(Registry, SharedDatabaseIsTheSameDatafileUnderBothNames) {
  EXPECT_EQ(registry.shareDatabase("default", "app"), nullptr);
  std::string path = datafile("app.mk", "app");
  auto* own = registry.openDatabase(path, "app", OpenMode::ReadWrite, vistrel::store::PageTrust::OwnPages);
  auto* shared = registry.shareDatabase("default", "app");
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(registry.pagesMayCall("default"));
  EXPECT_EQ(registry.findDatabase("DEFAULT"), shared);
  EXPECT_EQ(registry.databasePath(shared), path);
  own->view("box_files").setBytes(0, "data", "changed");
  EXPECT_EQ(shared->view("box_files").getBytes(0, "data"), "changed");
  registry.closeAllDatabases();
  mkfile::Storage reread = mkfile::Storage::open(path, mkfile::Mode::ReadOnly);
  EXPECT_EQ(reread.view("box_files").getBytes(0, "data"), "changed");
  EXPECT_EQ(vistrel::store::ownNamespace(reread, codePage), "app");
}

TEST_F(Registry, EmptyNamespaceIsRefusedWithAMessage) {
  EXPECT_EQ(registry.openDatabase(datafile("a.mk", "x"), "", OpenMode::ReadOnly), nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  // The refusal is reported to the user with exactly this text.
  EXPECT_EQ(ui.messages[0], "error, empty namespace in opendatabase function");
}

// A path with no file still registers, as an empty storage with no views rather than nullptr.
TEST_F(Registry, MissingFileRegistersAnEmptyDatabase) {
  auto* s = registry.openDatabase(dir.path("none.mk"), "none", OpenMode::ReadOnly);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->viewCount(), 0);
}

// The program file is 4096 filler bytes followed by three datafiles. appendedDataLength counts
// only the three datafiles' bytes. "alpha" and "Alpha" are one namespace, and the file nearer the
// end (marker "Alpha") is the one registered. Every appended database reports the program's path.
TEST_F(Registry, AppendedDatafilesRegisterFromTheEnd) {
  std::string exe = dir.path("program");
  std::string a = readBytes(datafile("a.mk", "alpha")), b = readBytes(datafile("b.mk", "beta"));
  std::string c = readBytes(datafile("c.mk", "Alpha"));
  writeBytes(exe, std::string(4096, 'M') + a + b + c);
  EXPECT_EQ(registry.appendedDataLength(exe), static_cast<int32_t>(a.size() + b.size() + c.size()));
  registry.loadAppendedDatabases(exe);
  // Two datafiles name alpha: the one nearer the end wins.
  auto* alpha = registry.findDatabase("ALPHA");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->view("box_files").getBytes(0, "data"), "Alpha");
  EXPECT_EQ(registry.findDatabase("beta")->view("box_files").getBytes(0, "data"), "beta");
  EXPECT_EQ(registry.databasePath(alpha), exe);

  std::string plain = dir.path("plain");
  writeBytes(plain, "no datafile here");
  // A file with no datafile at its end has no appended length.
  EXPECT_EQ(registry.appendedDataLength(plain), 0);
}

TEST_F(Registry, TableNamesResolveTheirNamespace) {
  registry.openDatabase(datafile("lib.mk", "lib"), "lib", OpenMode::ReadOnly);
  // "ns.table" splits at the point: the name is rewritten to the table alone and the slot points
  // at that namespace's storage. Spaces around either part are trimmed.
  for (std::string name : {"lib.items", " lib . items "}) {
    mkfile::Storage* slot = nullptr;
    EXPECT_TRUE(registry.resolveTableName(name, slot));
    EXPECT_EQ(name, "items");
    EXPECT_EQ(slot, registry.findDatabase("lib"));
  }
  // Without a point nothing resolves: the user is asked, and cancels.
  std::string bare = "items";
  mkfile::Storage* slot = nullptr;
  EXPECT_FALSE(registry.resolveTableName(bare, slot));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "未发现命名为的数据库，请指定数据库文件或者检查你的代码...");
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].title, "Assign the database file...");
  EXPECT_EQ(ui.dialogs[0].filter, "Database file|*.bdb;*.box|all file|*.*");
  EXPECT_EQ(ui.dialogs[0].defaultExtension, "*.bdb");
}

TEST_F(Registry, UnknownNamespaceCanBeAssignedAFileReadOnly) {
  // The scripted dialog answers with this path, so the resolve that follows succeeds without a
  // real user.
  ui.answerDialog(datafile("other.mk", "other"));
  mkfile::Storage* slot = nullptr;
  // The assigned file registers under the asked name "shop", even though its own namespace is
  // "other", and it is opened read-only.
  EXPECT_TRUE(registry.resolveDatabase("shop", slot));
  EXPECT_EQ(ui.messages.at(0), "未发现命名为shop的数据库，请指定数据库文件或者检查你的代码...");
  EXPECT_EQ(registry.findDatabase("shop"), slot);
  EXPECT_FALSE(slot->isWritable());
}

TEST_F(Registry, DamagedDatafileIsReportedAndNotRegistered) {
  std::string path = datafile("bad.mk", "bad");
  std::string bytes = readBytes(path);
  // One byte near the end of the file is overwritten; the comment places it in the table of
  // contents.
  bytes[bytes.size() - 20] = '\x7f';  // inside the table of contents
  writeBytes(path, bytes);
  EXPECT_EQ(registry.openDatabase(path, "bad", OpenMode::ReadWrite), nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("damaged"), std::string::npos);
  // A failed ReadWrite open leaves the damaged file byte for byte as it was.
  EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(Registry, ClosingAllCommitsWhatScriptsChanged) {
  std::string path = datafile("rw.mk", "rw");
  auto* s = registry.openDatabase(path, "rw", OpenMode::ReadWrite);
  mkfile::View files = s->view("box_files");
  vistrel::store::writeText(files, "filename", 0, "changed.html");
  // Closing all commits the change and also unregisters every namespace.
  registry.closeAllDatabases();
  EXPECT_EQ(registry.findDatabase("rw"), nullptr);
  EXPECT_EQ(mkfile::Storage::open(path, mkfile::Mode::ReadOnly).view("box_files").getString(0, "filename"),
            "changed.html");
}

TEST(ValueAccess, ReadsFollowTheRowRules) {
  mkfile::Storage s;
  mkfile::View v = s.getAs("t[n:I,b:B,s:S]");
  for (int i = 0; i < 3; ++i) v.add(mkfile::Row().setInt("n", 10 + i).setBytes("b", "abc").setString("s", "Key"));
  // Rows hold 10, 11 and 12. Index 5 reads 12, the last row's value, while index -1 reads 0. Text
  // at -1 reads "".
  EXPECT_EQ(vistrel::store::readIntAt(v, "n", 5), 12);
  EXPECT_EQ(vistrel::store::readIntAt(v, "n", -1), 0);
  EXPECT_EQ(vistrel::store::readTextAt(v, "b", 1), "abc");
  EXPECT_EQ(vistrel::store::readTextAt(v, "s", -1), "");
  // "KEY" finds "Key" at row 0, since the comparison ignores case.
  EXPECT_EQ(vistrel::store::findRowByText(v, "s", "KEY", vistrel::text::CodePage::utf8()), 0);
  EXPECT_EQ(vistrel::store::findRowByInt(v, "n", 11), 1);
  // Writing "" leaves a value of zero bytes.
  vistrel::store::writeBytesText(v, "b", 2, "");
  EXPECT_EQ(v.getBytes(2, "b").size(), 0u);
}

TEST(ValueAccess, TextKeysNeverFoldTheSecondByteOfADoubleByteCharacter) {
  vistrel::text::CodePage gbk;
  ASSERT_TRUE(vistrel::text::CodePage::open("CP936", gbk));
  mkfile::Storage s;
  mkfile::View v = s.getAs("t[s:S]");
  // In GBK, 0x81 opens a two-byte character, so the 'A' after it is a trail byte and must not be
  // case-folded.
  v.add(mkfile::Row().setString("s", "\x81\x41x.TXT"));  // a GBK character whose second byte is 'A'
  // Lower-casing the trail byte breaks the match. The single-byte "x.TXT" still folds, so "X.txt"
  // matches.
  EXPECT_EQ(vistrel::store::findRowByText(v, "s", "\x81\x61x.txt", gbk), -1);
  EXPECT_EQ(vistrel::store::findRowByText(v, "s", "\x81\x41X.txt", gbk), 0);
  EXPECT_EQ(vistrel::store::selectByText(v, "s", "\x81\x41X.txt", gbk).size(), 1);
}

// The fixture appends two datafiles; this storage is the one whose namespace is "beta".
TEST(ValueAccess, LastValueOffsetLocatesCommittedBytes) {
  mkfile::Storage s = mkfile::Storage::open(kDir + "/appended_two.bin", mkfile::Mode::ReadOnly);
  mkfile::View info = s.view("sys_info");
  int row = vistrel::store::findRowByText(info, "name", "namespace", vistrel::text::CodePage::utf8());
  EXPECT_EQ(vistrel::store::readTextAt(info, "value", row), "beta");
  // lastValueOffset is relative to the storage's baseOffset, and their sum places the last value
  // read within the whole file.
  EXPECT_EQ(s.baseOffset() + vistrel::store::lastValueOffset(), 103001);
  info.setBytes(row, "value", "changed");
  // This read is made only for its effect on lastValueOffset. A value changed in memory has no
  // committed bytes, so the offset is -1.
  vistrel::store::readTextAt(info, "value", row);
  EXPECT_EQ(vistrel::store::lastValueOffset(), -1);
}

}  // namespace
