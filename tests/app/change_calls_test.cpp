// The calls that change rows and manage datafiles, through the dispatcher.
#include <gtest/gtest.h>

#include "app/datacenter.h"
#include "support/host_support.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace {

// Each test starts from a fresh news.mk loaded under the namespace news. It has five items rows
// with ids 1, 3, 3, 5, 6 and titles t1, t3, t3, t5, t6, a sys_view row, and a view plain with no
// rows and no id column.
class ChangeCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    newsPath = dir.path("news.mk");
    mkfile::Storage s = mkfile::Storage::open(newsPath, mkfile::Mode::ReadWrite);
    mkfile::View items = s.getAs("items[id:I,title:S,data:B]");
    // The repeated id 3 lets tests check that a where condition acts on the first matching row
    // only.
    for (int id : {1, 3, 3, 5, 6})
      items.add(mkfile::Row().setInt("id", id).setString("title", "t" + std::to_string(id)));
    // The sys_view row names the column of items that takes handed-out ids (aidfield "id") and the
    // id handed out next (aidvalue 7).
    s.getAs("sys_view[viewname:S,aidfield:B,aidvalue:I]")
        .add(mkfile::Row().setString("viewname", "items").setBytes("aidfield", "id").setInt("aidvalue", 7));
    s.getAs("plain[n:I]");
    s.commit();
    center = std::make_unique<vistrel::app::DataCenter>(ui, codePage);
    load("news", newsPath);
  }

  std::string post(const std::string& body) { return center->processPostedData(body); }
  void load(const std::string& ns, const std::string& path) {
    // data_loaddb reads its namespace from the member spelled dbNameSpace; spelled dbnamespace, as
    // in LoadDatabase, the namespace counts as empty.
    ASSERT_EQ(post(R"({"function":"data_loaddb","dbNameSpace":")" + ns + R"(","filename":")" + path + "\"}"), "S_OK");
  }
  // Reads the view of the open datafile, so unsaved changes show.
  mkfile::View items() { return center->databases().findDatabase("news")->view("items"); }
  std::vector<int> ids() {
    std::vector<int> out;
    mkfile::View v = items();
    for (int r = 0; r < v.size(); ++r) out.push_back(v.getInt(r, "id"));
    return out;
  }
  int nextId() { return center->databases().findDatabase("news")->view("sys_view").getInt(0, "aidvalue"); }

  TempDir dir;
  std::string newsPath;
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  std::unique_ptr<vistrel::app::DataCenter> center;
};

TEST_F(ChangeCalls, InsertPlacesRowsAndHandsOutIds) {
  // The answer to an insert is the id handed out, 7; pos "top" puts the row at index 0, and the
  // counter in sys_view moves on to 8.
  EXPECT_EQ(post(R"({"function":"sql_insert","from":"news.items","pos":"top","title":"new"})"), "7");
  EXPECT_EQ(items().getString(0, "title"), "new");
  EXPECT_EQ(nextId(), 8);
  // A where position puts the new row after the first match, so id 8 lands between the two rows of
  // id 3.
  EXPECT_EQ(post(R"({"function":"sql_insert","from":"news.items","pos":"where id=3"})"), "8");
  // No row has id 42, so the new row goes to the end.
  EXPECT_EQ(post(R"({"function":"sql_insert","from":"news.items","pos":"where id=42"})"), "9");
  // The given id, 100, is what the row keeps at index 2, yet the answer, 10, still uses up the
  // next handed-out id.
  EXPECT_EQ(post(R"({"function":"sql_insert","from":"news.items","pos":"2","id":100})"), "10");
  EXPECT_EQ(post(R"({"function":"sql_insert","from":"news.items","pos":"99"})"), "11");  // kept within the table
  // Traced: [1,3,3,5,6], then 7 on top, 8 after the first 3, 9 at the end, 100 at index 2, and 11
  // at the end.
  EXPECT_EQ(ids(), (std::vector<int>{7, 1, 100, 3, 8, 3, 5, 6, 9, 11}));
  // plain has no sys_view row, so no id is handed out and the answer is -1; the value of n is
  // still stored.
  EXPECT_EQ(post(R"({"function":"sql_insert","from":"news.plain","pos":"end","n":4})"), "-1");
  EXPECT_EQ(center->databases().findDatabase("news")->view("plain").getInt(0, "n"), 4);
}

TEST_F(ChangeCalls, UpdateAndDeleteActOnTheFirstMatch) {
  struct Case {
    std::string body, answer;
  } cases[] = {
      {R"({"function":"sql_update","from":"news.items","title":"x"})", "Not find any records by the Query"},
      {R"({"function":"sql_update","from":"news.items","where":"id=3","Title":"three","data":"abc"})",
       "updated successfully"},
      {R"({"function":"sql_update","from":"news.items","where":"title=T5","data":""})", "updated successfully"},
      {R"({"function":"sql_delete","from":"news.items","where":"id=3"})", "delete successfully"},
      {R"({"function":"sql_delete","from":"news.items","where":"id=99"})", "Not find any records by the Query"},
      {R"({"function":"sql_update","from":"news.plain","where":"n=1"})", "Can not update to empty view"},
      {R"({"function":"sql_delete","from":"news.nosuch","where":"id=1"})", "can not delete from empty view"},
  };
  // The cases act in order on the same rows. The update without a where matches nothing. The id=3
  // update changes the first id-3 row, with member "Title" taken as the column title. "title=T5"
  // matches t5 regardless of case. The delete then removes that first id-3 row.
  for (const Case& c : cases) EXPECT_EQ(post(c.body), c.answer) << c.body;
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5, 6}));
  // Row 1 is now the second id-3 row, still titled t3.
  EXPECT_EQ(items().getString(1, "title"), "t3");  // the updated first match was deleted
  // Row 2 is id 5, whose data the "title=T5" case set to empty.
  EXPECT_EQ(items().getBytes(2, "data").size(), 0u);
  // The table the delete named now exists, empty.
  EXPECT_EQ(post(R"({"function":"sql_query","querystr":"select id from news.nosuch"})"), "null\n");
  // None of these answers also raised a message to the user.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ChangeCalls, BytesColumnsStoreTextWithoutATerminator) {
  post(R"({"function":"sql_update","from":"news.items","where":"id=1","data":"abc"})");
  EXPECT_EQ(items().getBytes(0, "data"), "abc");
}

TEST_F(ChangeCalls, ZeroBytesAreKeptInBytesAndRefusedInText) {
  EXPECT_EQ(post(R"({"function":"sql_update","from":"news.items","where":"id=1","data":"c\u0000d"})"),
            "updated successfully");
  EXPECT_EQ(items().getBytes(0, "data"), std::string("c\0d", 3));
  EXPECT_EQ(post(R"({"function":"sql_query","querystr":"select data from news.items where id=1"})"),
            "[\n   {\n      \"data\" : \"c\\u0000d\"\n   }\n]\n");
  // A zero byte in the S column title refuses both the update and the insert as a whole; the
  // checks that follow show title, data and row list unchanged.
  for (const char* call : {R"("sql_update","where":"id=1")", R"("sql_insert","pos":"end")"})
    EXPECT_EQ(post(std::string(R"({"function":)") + call + R"(,"from":"news.items","data":"x","title":"a\u0000b"})"),
              R"(Error: member "title" holds a zero byte, which a text value cannot store)")
        << call;
  EXPECT_EQ(items().getString(0, "title"), "t1");
  EXPECT_EQ(items().getBytes(0, "data"), std::string("c\0d", 3));
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 3, 5, 6}));
  // The zero byte survives a save and a reopen from disk.
  EXPECT_EQ(post(R"({"function":"data_saveDB","dbnamespace":"news"})"), "S_OK");
  EXPECT_EQ(mkfile::Storage::open(newsPath, mkfile::Mode::ReadOnly).view("items").getBytes(0, "data"),
            std::string("c\0d", 3));
}

TEST_F(ChangeCalls, AFailedSaveAnswersTheReasonAndKeepsTheChanges) {
  if (!vistrel::testing::kCanLimitFileSize) GTEST_SKIP() << "a full disk cannot be made here";
  // 40000 bytes makes the save grow the file by more than the 1000 bytes FileSizeLimit allows
  // beyond the present size.
  post(R"({"function":"sql_update","from":"news.items","where":"id=1","data":")" + std::string(40000, 'z') + "\"}");
  std::string before = readBytes(newsPath);
  {
    // Inside these braces the save fails with File too large; leaving them ends the limit, so the
    // later save can succeed.
    vistrel::testing::FileSizeLimit full(before.size() + 1000);
    EXPECT_EQ(post(R"({"function":"data_saveDB","dbnamespace":"news"})"), "Error: cannot save news: File too large");
  }
  // The failed save leaves the disk file byte for byte as it was, while the change stays in
  // memory.
  EXPECT_EQ(readBytes(newsPath), before);
  EXPECT_EQ(items().getBytes(0, "data").size(), 40000u);
  EXPECT_EQ(post(R"({"function":"data_saveDB","dbnamespace":"news"})"), "S_OK");
  EXPECT_EQ(mkfile::Storage::open(newsPath, mkfile::Mode::ReadOnly).view("items").getBytes(0, "data").size(), 40000u);
}

TEST_F(ChangeCalls, AnUnsavedDatafileAtTheEndIsNamedWithTheReason) {
  if (!vistrel::testing::kCanLimitFileSize) GTEST_SKIP() << "a full disk cannot be made here";
  post(R"({"function":"sql_update","from":"news.items","where":"id=1","data":")" + std::string(40000, 'z') + "\"}");
  std::string before = readBytes(newsPath);
  {
    vistrel::testing::FileSizeLimit full(before.size() + 1000);
    // finish answers false when a datafile could not be saved, and tells the user once, with the
    // path, the namespace and the reason.
    EXPECT_FALSE(center->finish());
  }
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0],
            "The changes to datafile " + newsPath + " (namespace news) could not be saved: File too large");
  EXPECT_EQ(readBytes(newsPath), before);
  EXPECT_TRUE(center->finish());  // nothing is left to save
}

TEST_F(ChangeCalls, AFailingRequestChangesNothing) {
  struct Case {
    std::string body, answer;
  } cases[] = {
      {R"({"function":"sql_insert","from":"news.items","pos":"top","id":"seven"})",
       R"(Error: member "id" must be an integer, not a string)"},
      {R"({"function":"sql_insert","from":"news.fresh","pos":"second"})",
       R"(Error: member "pos" must be an integer, not "second")"},
      {R"({"function":"sql_update","from":"news.items","where":"id=1","title":[1]})",
       R"(Error: member "title" must be text, not an array)"},
      {R"({"function":"sql_delete","from":"news.items","where":"id=one"})",
       R"(Error: the value of column "id" in the condition must be an integer, not "one")"},
  };
  // Each case fails on a wrongly typed value, before anything is changed.
  for (const Case& c : cases) EXPECT_EQ(post(c.body), c.answer) << c.body;
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 3, 5, 6}));
  EXPECT_EQ(items().getString(0, "title"), "t1");
  EXPECT_EQ(nextId(), 7);
  // Still three views (items, sys_view, plain): the failed insert into news.fresh made no table.
  EXPECT_EQ(center->databases().findDatabase("news")->viewCount(), 3);
}

TEST_F(ChangeCalls, NoDatabaseAnswersFail) {
  for (auto [call, answer] :
       {std::pair{"sql_insert", "insert fail"}, {"sql_update", "update fail"}, {"sql_delete", "delete fail"}})
    EXPECT_EQ(post(std::string(R"({"function":")") + call + R"(","from":"nowhere.items","where":"id=1","pos":"top"})"),
              answer);
}

TEST_F(ChangeCalls, SaveKeepsChangesAndCloseDropsThem) {
  post(R"({"function":"sql_insert","from":"news.items","pos":"end","title":"kept?"})");
  // The namespace matches regardless of case ("NEWS"). A second close finds nothing open and
  // answers S_FALSE. Closing without a save drops the inserted row, so the reload has five rows.
  EXPECT_EQ(post(R"({"function":"data_closeDB","dbnamespace":"NEWS"})"), "S_OK");
  EXPECT_EQ(post(R"({"function":"data_closeDB","dbnamespace":"news"})"), "S_FALSE");
  load("news", newsPath);
  EXPECT_EQ(items().size(), 5);
  post(R"({"function":"sql_insert","from":"news.items","pos":"end","title":"kept"})");
  post(R"({"function":"sql_delete","from":"news.items","where":"id=1"})");
  EXPECT_EQ(post(R"({"function":"data_saveDB","dbnamespace":"news"})"), "S_OK");
  // An empty namespace saves nothing and answers S_FALSE.
  EXPECT_EQ(post(R"({"function":"data_saveDB","dbnamespace":""})"), "S_FALSE");
  post(R"({"function":"data_closeDB","dbnamespace":"news"})");
  load("news", newsPath);
  // After the save: id 1 is gone, and the inserted row took id 7 at the end; the counter, 8, was
  // saved as well.
  EXPECT_EQ(ids(), (std::vector<int>{3, 3, 5, 6, 7}));
  EXPECT_EQ(nextId(), 8);
}

TEST_F(ChangeCalls, LoadDatabase) {
  // A missing file is created; an empty namespace is refused but answered.
  EXPECT_EQ(post(R"({"function":"data_loaddb","dbnamespace":"lower","filename":")" + dir.path("x.mk") + "\"}"), "S_OK");
  // The member dbnamespace is not read by data_loaddb, so the call sees an empty namespace and
  // tells the user, yet it still answers S_OK.
  EXPECT_EQ(ui.messages.at(0), "error, empty namespace in opendatabase function");
  // Without a filename a dialog is shown; the scripted interface has no answer queued, which
  // counts as a cancel.
  EXPECT_EQ(post(R"({"function":"data_loaddb","dbNameSpace":"other"})"), "S_FALSE");  // dialog cancelled
  ui.answerDialog(dir.path("chosen.mk"));
  // With an answer queued, the answer is the chosen path, the dialog takes dlgTitle as its title,
  // and the missing file is created and opened under "other".
  EXPECT_EQ(post(R"({"function":"data_loaddb","dbNameSpace":"other","dlgTitle":"Open"})"), dir.path("chosen.mk"));
  EXPECT_EQ(ui.dialogs.back().title, "Open");
  EXPECT_TRUE(std::filesystem::exists(dir.path("chosen.mk")));
  EXPECT_NE(center->databases().findDatabase("other"), nullptr);
}

TEST_F(ChangeCalls, AddFileStoresAndReplacesRows) {
  std::string folder = dir.path("docs");
  std::filesystem::create_directory(folder);
  writeBytes(folder + "/Index.HTML", "<p>one</p>");
  writeBytes(folder + "/b.txt", "bee");
  std::string add = R"({"function":"data_addfile","dbnamespace":"files","filename":")";
  load("files", dir.path("files.mk"));
  // The answer is the stored name: the file's own name, lower-cased, without its folder.
  EXPECT_EQ(post(add + folder + "/Index.HTML\"}"), "index.html");
  EXPECT_EQ(post(add + folder + "/b.txt\"}"), "b.txt");
  writeBytes(folder + "/INDEX.html", "<p>two</p>");
  // INDEX.html folds to the same name as Index.HTML, so it replaces the data of row 0 instead of
  // adding a row.
  EXPECT_EQ(post(add + folder + "/INDEX.html\"}"), "index.html");
  mkfile::View files = center->databases().findDatabase("files")->view("box_files");
  EXPECT_EQ(files.description(), "id:I,filename:S,data:B");
  ASSERT_EQ(files.size(), 2);
  // The first row added to an empty view keeps the default id; the second takes the last row's id
  // plus one, so 0 + 1 = 1.
  EXPECT_EQ(files.getInt(1, "id"), 1);
  EXPECT_EQ(files.getBytes(0, "data"), "<p>two</p>");
  // With the last row's id set to 7, the next file added gets 8: ids follow the last row, not a
  // counter.
  files.setInt(1, "id", 7);
  writeBytes(folder + "/c.txt", "sea");
  post(add + folder + "/c.txt\"}");
  EXPECT_EQ(files.getInt(2, "id"), 8);

  // Closing without a save leaves the file as it was.
  post(R"({"function":"data_closeDB","dbnamespace":"files"})");
  EXPECT_EQ(mkfile::Storage::open(dir.path("files.mk"), mkfile::Mode::ReadOnly).viewCount(), 0);
}

TEST_F(ChangeCalls, AddFileFailures) {
  // No filename and no queued dialog answer give Fail.
  EXPECT_EQ(post(R"({"function":"data_addfile","dbnamespace":"news"})"), "Fail");  // dialog cancelled
  writeBytes(dir.path("a.txt"), "a");
  EXPECT_EQ(post(R"({"function":"data_addfile","dbnamespace":"ghost","filename":")" + dir.path("a.txt") + "\"}"),
            "Fail");
  // An unknown namespace gives Fail and a message to the user.
  EXPECT_EQ(ui.messages.back(), "can not assgin the database");
  std::string answer =
      post(R"({"function":"data_addfile","dbnamespace":"news","filename":")" + dir.path("none.txt") + "\"}");
  // rfind at 0 tests that the answer starts with the read error for the missing file; no row is
  // stored.
  EXPECT_EQ(answer.rfind("Error: cannot read " + dir.path("none.txt"), 0), 0u) << answer;
  EXPECT_EQ(center->databases().findDatabase("news")->view("box_files").size(), 0);
}

TEST_F(ChangeCalls, SaveOfAReadOnlyDatabaseSaysSoAndWritesNothing) {
  std::string before = readBytes(newsPath);
  // The namespace "assigned" is not open, so the dialog answer, newsPath, is what opens under it.
  ui.answerDialog(newsPath);  // a datafile picked for a missing namespace opens read-only
  // The delete succeeds in memory; only the save is refused.
  EXPECT_EQ(post(R"({"function":"sql_delete","from":"assigned.items","where":"id=1"})"), "delete successfully");
  EXPECT_EQ(post(R"({"function":"data_saveDB","dbnamespace":"assigned"})"),
            "Error: datafile \"assigned\" is read-only: open a writable datafile with data_loaddb");
  EXPECT_EQ(readBytes(newsPath), before);
}

TEST_F(ChangeCalls, CreateMakesTablesAndAddsMissingColumns) {
  std::string create = R"({"function":"sql_create","from":")";
  auto description = [&](const char* table) {
    return center->databases().findDatabase("news")->view(table).description();
  };
  // Inserting into a missing table makes a table without columns, holding one row.
  post(R"({"function":"sql_insert","from":"news.loose","pos":"end"})");  // a table without columns
  struct Case {
    std::string from, description, answer;
    const char* table;
    std::string after;
  } cases[] = {
      {"news.notes", "id:I,title:S,body:B", "OK", "notes", "id:I,title:S,body:B"},
      {"news.notes", "id:I,title:S,body:B", "OK", "notes", "id:I,title:S,body:B"},
      {"news.Items", "ID:I,when:L,score:D,note:F", "OK", "items", "id:I,title:S,data:B,when:L,score:D,note:F"},
      {"news.loose", "n:I", "OK", "loose", "n:I"},
      {"news.items", "extra:S,title:B",
       R"(Error: column "title" of table "items" is S, not B: a column's type never changes)", "items",
       "id:I,title:S,data:B,when:L,score:D,note:F"},
      {"news.fresh", "", R"(Error: member "description" must be a non-empty text)", "fresh", ""},
      {"news.fresh", "a:X",
       R"(Error: member "description" item "a:X" must be NAME:TYPE, NAME of letters, digits and "_", TYPE one of I L F D S B)",
       "fresh", ""},
      {"news.fresh", "a:I,sub[x:I]",
       R"(Error: member "description" item "sub[x:I]" must be NAME:TYPE, NAME of letters, digits and "_", TYPE one of I L F D S B)",
       "fresh", ""},
      {"news.fresh", "a:I,", R"(Error: member "description" ends with ",")", "fresh", ""},
      {"news.fresh", "a:I,A:S", R"(Error: member "description" names "A" twice)", "fresh", ""},
      {"fresh", "a:I", R"(Error: member "from" must be NS.TABLE)", "fresh", ""},
      {"news.bad name", "a:I", R"(Error: the table name "bad name" must be letters, digits and "_")", "bad name", ""},
  };
  for (const Case& c : cases) {
    // The repeated notes create changes nothing and answers OK. "news.Items" finds items
    // regardless of case and adds only the new columns, ID matching id. loose gains n. A type
    // clash refuses the whole call, so extra is not added either.
    EXPECT_EQ(post(create + c.from + R"(","description":")" + c.description + "\"}"), c.answer) << c.description;
    EXPECT_EQ(description(c.table), c.after) << c.description;
  }
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 3, 5, 6}));  // rows keep their values
  EXPECT_EQ(center->databases().findDatabase("news")->view("loose").size(), 1);
  // Five views now: items, sys_view, plain, loose and notes.
  EXPECT_EQ(center->databases().findDatabase("news")->viewCount(), 5);  // failed calls made no table
  EXPECT_EQ(post(create + R"(nowhere.t","description":"a:I"})"),
            R"(Error: no datafile is open under the namespace "nowhere")");

  // A created table is saved with its datafile and takes rows with columns.
  EXPECT_EQ(post(R"({"function":"sql_insert","from":"news.notes","pos":"end","id":1,"title":"hi"})"), "-1");
  EXPECT_EQ(post(R"({"function":"data_saveDB","dbnamespace":"news"})"), "S_OK");
  mkfile::Storage saved = mkfile::Storage::open(newsPath, mkfile::Mode::ReadOnly);
  // Read back from the saved file on disk.
  EXPECT_EQ(saved.view("notes").description(), "id:I,title:S,body:B");
  EXPECT_EQ(saved.view("notes").getString(0, "title"), "hi");
}

}  // namespace
