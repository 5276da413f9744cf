// The application state end to end: posted bodies through the dispatcher and
// the query, page loads through the URL split and the stored files.
#include <gtest/gtest.h>

#include "app/datacenter.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace {

const std::string kNewsDescription = "items[id:I,title:S,data:B]";

class DataCenterTest : public ::testing::Test {
 protected:
  void SetUp() override { openNews(vistrel::text::CodePage::utf8()); }

  void openNews(const vistrel::text::CodePage& page) {
    center.reset();
    codePage = page;
    std::string path = dir.path("news.mk");
    {
      mkfile::Storage s = mkfile::Storage::open(path, mkfile::Mode::ReadWrite);
      mkfile::View items = s.getAs(kNewsDescription);
      struct {
        int id;
        std::string title, data;
      } rows[] = {{1, "First", std::string("x\0y", 3)}, {2, "Second", ""}, {3, "abc", ""}, {4, "ABC", ""}};
      for (auto& r : rows)
        items.add(mkfile::Row().setInt("id", r.id).setString("title", r.title).setBytes("data", r.data));
      s.getAs("empty[id:I]");
      mkfile::View files = s.getAs("box_files[id:I,filename:S,data:B]");
      files.add(mkfile::Row().setString("filename", "index.html").setBytes("data", "<h1>news</h1>"));
      s.commit();
    }
    center = std::make_unique<vistrel::app::DataCenter>(ui, codePage);
    center->databases().openDatabase(path, "news", vistrel::store::OpenMode::ReadWrite);
  }

  std::string post(const std::string& body) { return center->processPostedData(body); }
  std::string query(const std::string& text) {
    return post("{\"function\":\"sql_query\",\"querystr\":\"" + text + "\"}");
  }
  // news.mk twice: as the application's own datafile "app", and as the
  // document "doc" a page opened as data. Returns its path.
  std::string openAppAndDocument() {
    std::string news = dir.path("news.mk");
    center->databases().openDatabase(news, "app", vistrel::store::OpenMode::ReadOnly,
                                     vistrel::store::PageTrust::OwnPages);
    EXPECT_EQ(post(R"({"function":"data_loaddb","dbNameSpace":"doc","filename":")" + news + "\"}"), "S_OK");
    return news;
  }

  TempDir dir;
  vistrel::testing::ScriptedUserInterface ui;
  vistrel::text::CodePage codePage = vistrel::text::CodePage::utf8();
  std::unique_ptr<vistrel::app::DataCenter> center;
};

TEST_F(DataCenterTest, EnvelopeAnswers) {
  struct Case {
    std::string body, answer;
  } cases[] = {
      {R"({"function":"SQL_QUERY"})", "Got 24 posted bytes"},
      {"{}", "The posted data can NOT be handled"},
      {R"({"function":null})", "The posted data can NOT be handled"},
      {"null", "The posted data can NOT be handled"},
      {"[1,2]", "The posted data can NOT be handled"},
      {R"({"function":true})", "Got 17 posted bytes"},
      {"hello", "Got 5 posted bytes"},
      {R"({"function":"cf_request"})", "Got 25 posted bytes"},
      {R"(/* note */ {"function":"cf_request"})", "Got 36 posted bytes"},
      {R"({"function":"图片"})", "Got 21 posted bytes"},
      {R"({"function":"sql_query"})", "S_FALSE"},
      {R"({"function":5})", R"(Error: member "function" must be text, not a number)"},
      {R"({"function":"sql_query","querystr":[1]})", R"(Error: member "querystr" must be text, not an array)"},
      {std::string(R"({"function":"sql_query"})") + '\0' + "tail", "S_FALSE"},
  };
  for (const Case& c : cases) EXPECT_EQ(post(c.body), c.answer) << c.body;
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DataCenterTest, QueriesSelectAndShapeRows) {
  struct Case {
    std::string query, answer;
  } cases[] = {
      {"select id,title from news.items where id=1",
       "[\n   {\n      \"id\" : 1,\n      \"title\" : \"First\"\n   }\n]\n"},
      {"select title,id from news.items where id = 2",
       "[\n   {\n      \"id\" : 2,\n      \"title\" : \"Second\"\n   }\n]\n"},
      {"select last(id,title) from news.items", "[\n   {\n      \"id\" : 4,\n      \"title\" : \"ABC\"\n   }\n]\n"},
      {"select max(id) from news.items where title=abc",
       "[\n   {\n      \"id\" : 3\n   },\n   {\n      \"id\" : 4\n   }\n]\n"},
      {"select Title from news.items where id=1", "[\n   {\n      \"Title\" : \"First\"\n   }\n]\n"},
      {"select data from news.items where id=1", "[\n   {\n      \"data\" : \"x\\u0000y\"\n   }\n]\n"},  // bytes whole
      {"select * from news.items where id=2",
       "[\n   {\n      \"data\" : \"\",\n      \"id\" : 2,\n      \"title\" : \"Second\"\n   }\n]\n"},
      {"select * from news.empty", "null\n"},
      {"select id from news.items where id=99", "null\n"},
      {"select id from news.items where nosuch=1", "null\n"},
      {"select nosuch from news.empty", "null\n"},
      {"SELECT id FROM news.items", "S_FALSE"},
      {"select from news.items", "S_FALSE"},
      {"select id from news.items where id=abc",
       "Error: the value of column \"id\" in the condition must be an integer, not \"abc\""},
  };
  for (const Case& c : cases) EXPECT_EQ(query(c.query), c.answer) << c.query;
  EXPECT_TRUE(ui.messages.empty());

  std::string all = query("select id from news.items where data=xyz");
  EXPECT_EQ(std::count(all.begin(), all.end(), '{'), 4) << all;
}

TEST_F(DataCenterTest, QuotedConditionValuesMatchWithoutQuotesOnlyWhenNothingMatchesAsWritten) {
  post(R"({"function":"sql_insert","from":"news.items","pos":"end","id":5,"title":"'abc'"})");
  struct Case {
    std::string query, ids;
  } cases[] = {
      {"select id from news.items where title='abc'", "5"},  // as written
      {"select id from news.items where title='second'", "2"},
      {R"(select id from news.items where title=\"Second\")", "2"},
      {R"(select id from news.items where title=\"abc\")", "3,4"},
      {R"(select id from news.items where title='Second\")", ""},  // the quotes differ
      {"select id from news.items where title=''", ""},
      {"select id from news.items where id='2'", "2"},
  };
  for (const Case& c : cases) {
    std::string answer = query(c.query), ids;
    for (size_t at = answer.find("\"id\" : "); at != std::string::npos; at = answer.find("\"id\" : ", at + 1))
      ids += (ids.empty() ? "" : ",") + answer.substr(at + 7, answer.find('\n', at) - at - 7);
    EXPECT_EQ(ids, c.ids) << c.query << ": " << answer;
  }
  // Updates and deletes find their row the same way.
  EXPECT_EQ(post(R"({"function":"sql_update","from":"news.items","where":"title='first'","data":"q"})"),
            "updated successfully");
  EXPECT_EQ(post(R"({"function":"sql_delete","from":"news.items","where":"title='abc'"})"), "delete successfully");
  EXPECT_EQ(query("select data from news.items where id=1"), "[\n   {\n      \"data\" : \"q\"\n   }\n]\n");
  EXPECT_EQ(query("select id from news.items where title='abc'"), query("select id from news.items where title=abc"));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DataCenterTest, QueryFailuresTellTheUser) {
  struct Case {
    std::string query, message;
  } cases[] = {
      {"select nosuch from news.items", "没有发现字段"},
      {"select id from news.nosuch", "系统错误，未能发现数据表 nosuch.\r\n请检查你的代码或指定正确的数据库."},
      {"select id from items", "未发现命名为的数据库，请指定数据库文件或者检查你的代码..."},
  };
  for (const Case& c : cases) {
    ui.messages.clear();
    EXPECT_EQ(query(c.query), "S_FALSE") << c.query;
    ASSERT_FALSE(ui.messages.empty()) << c.query;
    EXPECT_EQ(ui.messages[0], c.message) << c.query;
  }
  ui.messages.clear();
  EXPECT_EQ(query("select id from news.items where id=undefined"), "null\n");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0],
            "Find one runtime error, can not convert 'undefined' to integer.\r\nPlease check your javascript code.");
}

TEST_F(DataCenterTest, PageLoadsServeStoredFiles) {
  std::string response;
  EXPECT_TRUE(center->handleRequest("mem://vistrel/News/Index.HTML?x=1", "", response));
  EXPECT_EQ(response, "<h1>news</h1>");
  EXPECT_TRUE(center->handleRequest("mem://vistrel/mydata/news/box_files/index.html", "", response));
  EXPECT_FALSE(center->handleRequest("mem://vistrel/news/missing.html", "", response));
  EXPECT_TRUE(ui.messages.empty());

  EXPECT_FALSE(center->handleRequest("mem://vistrel/index.html", "", response));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1], "not my scheme: mem://vistrel/index.html");

  ui.messages.clear();
  EXPECT_FALSE(center->handleRequest("mem://vistrel//index.html", "", response));
  EXPECT_EQ(ui.messages.back(), "Can not load page from empty database");

  ui.messages.clear();
  EXPECT_FALSE(center->handleRequest("mem://vistrel/other/index.html", "", response));  // the dialog is cancelled
  EXPECT_EQ(ui.dialogs.back().title, "Assign the database file...");
}

TEST_F(DataCenterTest, ScriptCallsAnswerInUtf8WhateverTheCodePage) {
  vistrel::text::CodePage gbk;
  ASSERT_TRUE(vistrel::text::CodePage::open("CP936", gbk));
  openNews(gbk);
  mkfile::Storage* news = center->databases().findDatabase("news");
  news->view("items").setString(0, "title", "\xd6\xd0\xce\xc4");  // 中文 in GBK
  std::string response;
  ASSERT_TRUE(center->handleRequest(
      "mem://vistrel/any", R"({"function":"sql_query","querystr":"select title from news.items where title=中文"})",
      response));
  EXPECT_EQ(response, "[\n   {\n      \"title\" : \"中文\"\n   }\n]\n");
}

TEST_F(DataCenterTest, DestructionCommitsWhatScriptsChanged) {
  center->databases().findDatabase("news")->view("items").setString(1, "title", "kept");
  center.reset();
  EXPECT_EQ(mkfile::Storage::open(dir.path("news.mk"), mkfile::Mode::ReadOnly).view("items").getString(1, "title"),
            "kept");
}

// Host calls are taken only from the application's own pages: those of the
// datafiles it carries or the user chose for a namespace, not of a datafile
// a page opened as data, nor of a document that names no page of ours.
TEST_F(DataCenterTest, OnlyTheApplicationsOwnPagesMayCall) {
  std::string news = openAppAndDocument();
  ui.answerDialog(news);  // the user picks the datafile for an unknown namespace
  std::string page;
  ASSERT_TRUE(center->handleRequest("mem://vistrel/chosen/index.html", "", page));

  const std::string origin = "mem://vistrel";
  const std::string call = "mem://vistrel/app/call";
  const std::optional<std::string> none;
  struct Case {
    std::string url;
    std::optional<std::string> origin, referer, viewPage;
    bool accepted;
  } cases[] = {
      {call, origin, "mem://vistrel/app/index.html", none, true},
      {call, none, "MEM://Vistrel/App/sub/page.html?x=1", none, true},
      {"MEM://VISTREL/doc/call", origin, "mem://vistrel/app/index.html", none, true},  // any URL of our host
      {call, origin, "mem://vistrel/mydata/app/box_files/index.html", none, true},
      {call, origin, "mem://vistrel/chosen/index.html", none, true},
      {call, origin, "mem://vistrel/doc/index.html", none, false},  // opened as data
      {call, origin, "mem://vistrel/mydata/doc/box_files/a.html", none, false},
      {call, origin, "mem://vistrel/news/index.html", none, false},     // opened by the fixture, as data
      {call, origin, "mem://vistrel/nowhere/index.html", none, false},  // nothing registered
      {call, origin, "about:srcdoc", none, false},
      {call, origin, "file:///tmp/x.html", none, false},
      {call, origin, "mem://vistrel/app", none, false},
      // A document's own origin, from its page or any frame it makes.
      {call, "mem://doc-646f63", "mem://doc-646f63/doc/index.html", none, false},
      {call, "mem://doc-646f63", none, "mem://vistrel/app/index.html", false},
      {call, none, "mem://doc-646f63/doc/index.html", "mem://vistrel/app/index.html", false},
      {call, none, "mem://doc-6170/app/index.html", none, false},
      {call, "null", "mem://vistrel/app/index.html", none, false},
      {call, "http://example.com", "mem://vistrel/app/index.html", none, false},
      {call, "mem://other", "mem://other/app/index.html", none, false},
      {call, "", none, "mem://vistrel/app/index.html", false},
      // Posted to another host (a document's own, where its relative URLs lead).
      {"mem://doc-646f63/doc/call", none, none, "mem://vistrel/app/index.html", false},
      {"mem://doc-6170/app/call", origin, "mem://vistrel/app/index.html", none, false},
      {"mem://other/app/call", origin, "mem://vistrel/app/index.html", none, false},
      // Posted past our host, whatever page posts it.
      {"mem://x@vistrel/app/call", none, "mem://vistrel/app/index.html", none, false},
      {"mem://vistrel:80/app/call", none, "mem://vistrel/app/index.html", none, false},
      {"x mem://vistrel/app/call", none, "mem://vistrel/app/index.html", none, false},
      // Without a Referer (XMLHttpRequest) the page the view shows decides,
      // when it is one of the application's own.
      {call, none, none, "mem://vistrel/app/index.html", true},
      {call, none, none, "mem://vistrel/doc/index.html", false},
      {call, none, none, "mem://doc-646f63/doc/index.html", false},
      {call, none, none, "mem://vistrel/nowhere/index.html", false},  // a namespace no datafile holds
      {call, none, none, "mem://x@vistrel/app/mem://vistrel/app/index.html", false},
      {call, none, none, "mem://vistrel.x/app/index.html", false},
      {call, none, "blob:mem://doc-646f63/0b6f", "mem://vistrel/app/index.html", false},
      {call, none, "blob:mem://vistrel/0b6f", "mem://vistrel/app/index.html", false},
      {call, origin, "mem://vistrel/doc/index.html", "mem://vistrel/app/index.html", false},
      {call, origin, none, none, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(center->acceptsCallFrom(c.url, c.origin, c.referer, c.viewPage), c.accepted)
        << c.url << " " << c.origin.value_or("(none)") << " " << c.referer.value_or("(none)") << " "
        << c.viewPage.value_or("(none)");

  // Opening a datafile as data under the application's namespace takes the right away.
  ASSERT_EQ(post(R"({"function":"data_loaddb","dbNameSpace":"app","filename":")" + news + "\"}"), "S_OK");
  EXPECT_FALSE(center->acceptsCallFrom(call, origin, std::string("mem://vistrel/app/index.html"), none));
  EXPECT_EQ(vistrel::app::DataCenter::refusedCallAnswer(),
            "Error: script calls are only taken from the application's own pages");
}

// Pages of a datafile opened as data are shown from their namespace's own
// host; fetched at the application's host they read as they are, for the
// application's pages alone. Nothing is served at any other host.
TEST_F(DataCenterTest, DocumentsAreShownFromAnOriginOfTheirOwn) {
  std::string news = openAppAndDocument();

  using Load = vistrel::app::DataCenter::PageLoad;
  const std::optional<std::string> none;
  const std::string appPage = "mem://vistrel/app/index.html";
  const std::string docPage = "mem://doc-646f63/doc/index.html";
  struct Case {
    std::string url;
    bool navigation;
    std::optional<std::string> origin, referer, viewPage;
    Load expected;
  } cases[] = {
      // The application's pages, told what is wrong when one of them asks.
      {appPage, true, none, appPage, appPage, {.url = appPage, .tellUser = true}},
      {appPage, true, none, none, appPage, {.url = appPage, .tellUser = true}},  // the view's own navigation
      {"mem://vistrel/app/a.js",
       false,
       "mem://vistrel",
       appPage,
       appPage,
       {.url = "mem://vistrel/app/a.js", .tellUser = true}},
      // A load that names no page of ours is served, but tells only the log:
      // a document framed in the application's page may leave its Referer out.
      {"mem://vistrel/app/a.png", false, none, none, appPage, {.url = "mem://vistrel/app/a.png"}},
      {"mem://vistrel/app/a.html", true, none, none, appPage, {.url = "mem://vistrel/app/a.html"}},
      {"mem://vistrel/app/a.png",
       false,
       none,
       "mem://vistrel/nowhere/index.html",
       none,
       {.url = "mem://vistrel/app/a.png"}},
      // A namespace no datafile holds is asked for only by the application's pages.
      {"mem://vistrel/nowhere/index.html",
       true,
       none,
       appPage,
       appPage,
       {.url = "mem://vistrel/nowhere/index.html", .tellUser = true}},
      {"mem://vistrel/nowhere/index.html",
       true,
       none,
       none,
       "mem://vistrel/nowhere/index.html",
       {.url = "mem://vistrel/nowhere/index.html"}},
      {"mem://vistrel/nowhere/a.png", false, none, none, appPage, {.url = "mem://vistrel/nowhere/a.png"}},
      // The application's files are not for a document's pages, nor for any other origin.
      {"mem://vistrel/app/a.js", false, none, docPage, appPage, {}},
      {"mem://vistrel/app/a.css", false, none, "mem://vistrel/doc/index.html", appPage, {}},
      {"mem://vistrel/app/a.js", false, "mem://doc-646f63", none, appPage, {}},
      {"mem://vistrel/app/a.js", false, "null", none, appPage, {}},
      {"mem://vistrel/app/a.html", true, none, docPage, docPage, {}},
      {"mem://vistrel/nowhere/index.html", true, none, docPage, appPage, {}},
      {"mem://vistrel/app/a.js", false, none, none, docPage, {}},                          // the view shows a document
      {"mem://vistrel/app/a.js", false, none, "blob:mem://doc-646f63/0b6f", appPage, {}},  // a document's worker
      {"mem://vistrel/app/a.js", false, none, "blob:mem://vistrel/0b6f", appPage, {.url = "mem://vistrel/app/a.js"}},
      // A document's pages at the application's host move to its own, whoever asks.
      {"mem://vistrel/doc/index.html", true, none, appPage, appPage, {.movedTo = docPage}},
      {"mem://vistrel/doc/second.html", true, none, docPage, docPage, {.movedTo = "mem://doc-646f63/doc/second.html"}},
      {"mem://vistrel/mydata/doc/box_files/index.html?x#y",
       true,
       none,
       none,
       appPage,
       {.movedTo = "mem://doc-646f63/mydata/doc/box_files/index.html?x#y"}},
      {"mem://vistrel/doc/index.html",
       false,
       none,
       appPage,
       appPage,
       {.url = "mem://vistrel/doc/index.html", .documentAtAppHost = true, .tellUser = true}},
      {"mem://vistrel/doc/pic.png", false, none, docPage, docPage, {}},
      // At a document host: its own namespace, never telling the user.
      {docPage, true, none, appPage, appPage, {.url = "mem://vistrel/doc/index.html"}},
      {"mem://doc-646f63/doc/img/a.png", false, none, docPage, appPage, {.url = "mem://vistrel/doc/img/a.png"}},
      {"mem://doc-646f63/app/index.html", false, none, docPage, appPage, {}},
      {"mem://doc-6170/app/index.html", true, none, none, appPage, {}},
      {"mem://doc-6e6f7768657265/nowhere/index.html", true, none, none, appPage, {}},
      // Any other host, a user name or a port: nothing.
      {"mem://x@vistrel/app/mem://vistrel/doc/index.html", true, none, appPage, appPage, {}},
      {"mem://x@vistrel/app/index.html", true, none, appPage, appPage, {}},
      {"mem://vistrel:80/app/index.html", true, none, appPage, appPage, {}},
      {"mem://vistrel./app/index.html", true, none, appPage, appPage, {}},
      {"mem://other/app/index.html", true, none, appPage, appPage, {}},
      {"mem://646f63.doc.vistrel/doc/index.html", true, none, appPage, appPage, {}},
      {"mem:///app/index.html", true, none, appPage, appPage, {}},
  };
  for (const Case& c : cases) {
    Load load = center->routePageLoad(c.url, c.navigation, c.origin, c.referer, c.viewPage);
    SCOPED_TRACE(c.url + " " + c.origin.value_or("(none)") + " " + c.referer.value_or("(none)") + " " +
                 c.viewPage.value_or("(none)"));
    EXPECT_EQ(load.url, c.expected.url);
    EXPECT_EQ(load.movedTo, c.expected.movedTo);
    EXPECT_EQ(load.documentAtAppHost, c.expected.documentAtAppHost);
    EXPECT_EQ(load.tellUser, c.expected.tellUser);
  }
  std::string page;
  EXPECT_TRUE(center->handleRequest(center->routePageLoad(docPage, true, none, none, none).url, "", page));
  EXPECT_EQ(page, "<h1>news</h1>");

  // Once the namespace holds the application's own pages again, they are shown at its host.
  center->databases().openDatabase(news, "doc", vistrel::store::OpenMode::ReadOnly,
                                   vistrel::store::PageTrust::OwnPages);
  EXPECT_EQ(center->routePageLoad("mem://vistrel/doc/index.html", true, none, appPage, none).url,
            "mem://vistrel/doc/index.html");
  EXPECT_EQ(center->routePageLoad(docPage, true, none, none, none).url, "");
}

// A load made for a page that is not the application's own shows no box and
// no dialog, whatever is wrong with it: the log hears of it instead.
TEST_F(DataCenterTest, QuietPageLoadsTellOnlyTheLog) {
  using vistrel::app::DataCenter;
  std::string page;
  {
    DataCenter::QuietPageLoads quiet(*center, true);
    ::testing::internal::CaptureStderr();
    for (const char* url :
         {"mem://vistrel/other/index.html", "mem://vistrel/index.html", "mem://vistrel//index.html",
          "mem://vistrel/mydata/news/missing/a.png", "mem://vistrel/mydata/lib", "mem://x@vistrel/news/index.html"})
      EXPECT_FALSE(center->handleRequest(url, "", page)) << url;
    center->tell("a failure");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.dialogs.empty());
    for (const char* logged : {"mem://vistrel/other/index.html", "not my scheme: mem://vistrel/index.html",
                               "Can not load page from empty database", "missing", "a failure"})
      EXPECT_NE(log.find(logged), std::string::npos) << logged << " not in: " << log;
    EXPECT_TRUE(center->handleRequest("mem://vistrel/news/index.html", "", page));
    EXPECT_EQ(page, "<h1>news</h1>");
  }
  {
    DataCenter::QuietPageLoads told(*center, false);
    EXPECT_FALSE(center->handleRequest("mem://vistrel/index.html", "", page));
    EXPECT_FALSE(center->handleRequest("mem://vistrel/other/index.html", "", page));
  }
  EXPECT_EQ(ui.messages.size(), 3u);  // the bad URL twice over, and the unknown namespace before its dialog
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].title, "Assign the database file...");
}

}  // namespace
