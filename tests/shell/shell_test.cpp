// The shell's decisions: where links go, the website data folder's name, the
// window options and the application's identity read from box_config.
#include <gtest/gtest.h>

#include "mkfile/mkfile.h"
#include "shell/app_identity.h"
#include "shell/downloads.h"
#include "shell/navigation.h"
#include "shell/storage_identity.h"
#include "shell/window_options.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace vistrel::shell {
namespace {

// One row of the routing table: the address, the kind of navigation that asked for it, and the
// place routeNavigation must send it.
struct RouteCase {
  const char* url;
  NavigationSource source;
  Destination expected;
};

class Route : public ::testing::TestWithParam<RouteCase> {};

// The address is streamed into the failure message so a failing row names itself among the cases
// below.
TEST_P(Route, GoesWhereTheAppStaysInCharge) {
  EXPECT_EQ(routeNavigation(GetParam().url, GetParam().source), GetParam().expected) << GetParam().url;
}

using enum NavigationSource;
using enum Destination;
INSTANTIATE_TEST_SUITE_P(Cases, Route,
                         ::testing::Values(RouteCase{"mem://vistrel/default/index.html", MainFrame, ThisWindow},
                                           RouteCase{"MEM://vistrel/default/a.html", NewWindow, NewAppWindow},
                                           RouteCase{"https://example.org/", MainFrame, DefaultHandler},
                                           RouteCase{"http://example.org/", NewWindow, DefaultHandler},
                                           RouteCase{"mailto:someone@example.org", MainFrame, DefaultHandler},
                                           RouteCase{"file:///etc/hosts", MainFrame, DefaultHandler},
                                           RouteCase{"ftp://example.org/x", NewWindow, DefaultHandler},
                                           // frames keep the engine's own rules
                                           RouteCase{"https://example.org/", SubFrame, ThisWindow},
                                           // pages the app makes itself stay with it
                                           RouteCase{"about:blank", MainFrame, ThisWindow},
                                           RouteCase{"about:blank", NewWindow, NewAppWindow},
                                           RouteCase{"", NewWindow, NewAppWindow},
                                           RouteCase{"blob:mem://vistrel/0f1e", NewWindow, NewAppWindow},
                                           RouteCase{"data:text/plain,hi", MainFrame, ThisWindow},
                                           // not a scheme: a colon after a slash or a bad first character
                                           RouteCase{"a/b:c", NewWindow, NewAppWindow},
                                           RouteCase{"1http://x", MainFrame, ThisWindow}));

// The scheme is everything before the first colon, lower-cased, and '+' may appear in it. An empty
// scheme (":x") and an address with no colon at all ("index.html") both give "".
TEST(UrlScheme, IsLowerCasedAndOnlyWhereTheUrlHasOne) {
  EXPECT_EQ(urlScheme("HTTPS://x"), "https");
  EXPECT_EQ(urlScheme("web+app:x"), "web+app");
  EXPECT_EQ(urlScheme(":x"), "");
  EXPECT_EQ(urlScheme("index.html"), "");
}

// A page of a document moving without the user's click may stay at its own host only.
TEST(StaysAtSite, OnlyTheSameSchemeAndHostOrAPageMadeHere) {
  // The document's host here is "doc-6162", and every case below is judged against this one
  // address.
  constexpr const char* kDocument = "mem://doc-6162/ab/page.html";
  struct Case {
    const char* to;
    bool stays;
  };
  for (const Case& c : {
           // Query and fragment do not matter, and the scheme and host match in any case. Pages
           // made inside the app (about:blank, blob:, data:) stay. Each of the following leaves:
           // another host; user info before the host; an explicit port; a longer host that only
           // begins the same; the bare host with no path; the same host under another scheme; and
           // the empty address.
           Case{"mem://doc-6162/ab/second.html?x#y", true},
           Case{"MEM://DOC-6162/ab/other.html", true},
           Case{"about:blank", true},
           Case{"blob:mem://doc-6162/0f1e", true},
           Case{"data:text/html,hi", true},
           Case{"mem://vistrel/default/index.html", false},
           Case{"mem://doc-6163/ac/page.html", false},
           Case{"mem://doc-6162@vistrel/ab/page.html", false},
           Case{"mem://doc-6162:80/ab/page.html", false},
           Case{"mem://doc-61620/ab/page.html", false},
           Case{"mem://doc-6162", false},
           Case{"https://doc-6162/ab/page.html", false},
           Case{"mailto:someone@example.org", false},
           Case{"file:///etc/hosts", false},
           Case{"web+app://doc-6162/", false},
           Case{"", false},
       })
    EXPECT_EQ(staysAtSite(kDocument, c.to), c.stays) << c.to;
  // Starting from about:blank, an https address does not count as staying.
  EXPECT_FALSE(staysAtSite("about:blank", "https://example.org/"));
}

// A blank or all-space appid ("  ") counts as absent and falls through to the namespace. An empty
// namespace falls through to the program name.
TEST(StorageFolderName, TakesTheAppIdThenTheNamespaceThenTheProgramName) {
  EXPECT_EQ(storageFolderName("org.example.notes", "notes", "prog"), "org.example.notes");
  EXPECT_EQ(storageFolderName("  ", "notes", "prog"), "notes");
  EXPECT_EQ(storageFolderName("", "", "prog"), "prog");
}

// Characters that could split or escape a path ('/', space, '%') and bytes outside ASCII become
// %XX with upper-case hex. A leading dot becomes %2E, so ".." cannot name the parent folder.
TEST(StorageFolderName, MakesAnyNameOneSafeFileNameAndKeepsDifferentNamesApart) {
  EXPECT_EQ(storageFolderName("../x/y", "", ""), "%2E.%2Fx%2Fy");
  EXPECT_EQ(storageFolderName("..", "", ""), "%2E.");
  EXPECT_EQ(storageFolderName("a b%", "", ""), "a%20b%25");
  EXPECT_EQ(storageFolderName("\xe4\xb8\xad", "", ""), "%E4%B8%AD");
  // '_' is kept while '/' is escaped, so "a/b" and "a_b" cannot meet.
  EXPECT_NE(storageFolderName("a/b", "", ""), storageFolderName("a_b", "", ""));
  // '%' is escaped too, so the literal "a%2Fb" cannot collide with the encoding of "a/b".
  EXPECT_NE(storageFolderName("a/b", "", ""), storageFolderName("a%2Fb", "", ""));

  // The two names differ only in a last character beyond the 255-byte limit. Cutting the name
  // short alone would make them equal, and the test demands that they differ.
  std::string longA(300, 'a'), longB = longA + "b";
  std::string a = storageFolderName(longA, "", ""), b = storageFolderName(longB, "", "");
  EXPECT_LE(a.size(), 255u);
  EXPECT_NE(a, b);
}

TEST(StorageFolderName, ReadsTheIdsFromTheMainDatafile) {
  const text::CodePage& codePage = text::CodePage::utf8();
  mkfile::Storage withId;
  // When both an appid and a namespace are present, the appid wins.
  withId.getAs("box_config[homeurl:B,appid:B]").add(mkfile::Row().setBytes("homeurl", "i").setBytes("appid", "org.a"));
  withId.getAs("sys_info[name:S,value:B]").add(mkfile::Row().setString("name", "namespace").setBytes("value", "ns"));
  EXPECT_EQ(storageFolderName(withId, "prog", codePage), "org.a");

  mkfile::Storage oldStyle;  // no appid column: the namespace
  oldStyle.getAs("box_config[homeurl:B]").add(mkfile::Row().setBytes("homeurl", "i"));
  // The sys_info name is matched without regard to case: "NameSpace" is found here.
  oldStyle.getAs("sys_info[name:S,value:B]").add(mkfile::Row().setString("name", "NameSpace").setBytes("value", "ns"));
  EXPECT_EQ(storageFolderName(oldStyle, "prog", codePage), "ns");

  // A datafile with no tables at all falls back to the program name.
  mkfile::Storage bare;
  EXPECT_EQ(storageFolderName(bare, "prog", codePage), "prog");
}

// An updated program takes over the data its pages kept under the program's
// file name, once, and nothing else.
TEST(StorageFolderName, AnOldFolderOfTheEnginesDataMovesUnderTheNewName) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::path base = dir.path("data");
  // The program-named folder holds a localstorage subfolder with one file, so the move can be
  // checked by its contents.
  fs::create_directories(base / "notes-app" / "localstorage");
  writeBytes((base / "notes-app" / "localstorage" / "x.sqlite3").string(), "kept");
  fs::create_directories(base / "fonts");  // someone else's folder
  // A folder for org.b already exists under vistrel, as a later refusal needs.
  fs::create_directories(base / "vistrel" / "org.b");

  // The whole old folder moves to vistrel/<new name> with its contents, and the old path
  // disappears.
  EXPECT_TRUE(adoptOldDataFolder(base, "notes-app", "org.a"));
  EXPECT_EQ(readBytes((base / "vistrel" / "org.a" / "localstorage" / "x.sqlite3").string()), "kept");
  EXPECT_FALSE(fs::exists(base / "notes-app"));

  fs::create_directories(base / "notes-app" / "localstorage");
  EXPECT_FALSE(adoptOldDataFolder(base, "notes-app", "org.a"));  // already has a folder
  EXPECT_FALSE(adoptOldDataFolder(base, "fonts", "org.c"));      // not the engine's
  // Refused because vistrel/org.b already exists.
  EXPECT_FALSE(adoptOldDataFolder(base, "notes-app", "org.b"));
  // The refused move of fonts left that folder in place.
  EXPECT_TRUE(fs::exists(base / "fonts"));
  // An empty old name would name the data folder itself, and it is refused.
  EXPECT_FALSE(adoptOldDataFolder(base, "", "org.d"));
  // The folder that holds the new-style folders cannot be adopted.
  EXPECT_FALSE(adoptOldDataFolder(base, "vistrel", "org.e"));
}

// Builds an identity with only the appId set, so windowClass depends on nothing else.
AppIdentity withId(const std::string& appId) {
  AppIdentity identity;
  identity.appId = appId;
  return identity;
}

// Valid ids have at least two dot-separated parts. Each part begins with a letter or '_' and then
// holds letters, digits, '_' or '-'.
TEST(AppIdentity, ValidAppIdsNameTheWindowClass) {
  for (const char* valid : {"org.example.notes", "a.b", "org.example.Notes_2", "com.example.my-app", "_a.b"}) {
    EXPECT_TRUE(isApplicationId(valid)) << valid;
    EXPECT_EQ(withId(valid).windowClass(), valid);
  }
  // 2 + 254 = 256 characters, one over the 255 allowed.
  std::string tooLong = "a." + std::string(254, 'b');
  // Failing cases: empty, one part, an empty part at the start, middle or end, a part starting
  // with a digit, '/', a space, non-ASCII letters, and too long. Each of these must fall back to
  // the runtime's own window class.
  for (const std::string& invalid : {std::string(), std::string("notes"), std::string(".a.b"), std::string("a..b"),
                                     std::string("a.b."), std::string("org.2048.game"), std::string("org.example/x"),
                                     std::string("org.ex ample"), std::string("org.例子.app"), tooLong}) {
    EXPECT_FALSE(isApplicationId(invalid)) << invalid;
    EXPECT_EQ(withId(invalid).windowClass(), kRuntimeWindowClass) << invalid;
  }
}

// The icon path "IMG/Logo.svg" finds box_files' "img/logo.svg" without regard to case, and that
// row's data bytes become iconBytes. The missing description column reads as "".
TEST(AppIdentity, IsReadFromBoxConfigWithTheIconsBytes) {
  mkfile::Storage s;
  mkfile::View files = s.getAs("box_files[id:I,filename:S,data:B]");
  files.add(mkfile::Row().setInt("id", 0).setString("filename", "index.html").setBytes("data", "<p>"));
  files.add(mkfile::Row().setInt("id", 1).setString("filename", "img/logo.svg").setBytes("data", "<svg/>"));
  s.getAs("box_config[homeurl:B,appid:B,name:B,version:B,icon:B]")
      .add(mkfile::Row()
               .setBytes("homeurl", "index.html")
               .setBytes("appid", "org.a.b")
               .setBytes("name", "Tea 茶")
               .setBytes("version", "1.0")
               .setBytes("icon", "IMG/Logo.svg"));
  AppIdentity identity = readAppIdentity(s);
  EXPECT_EQ(identity.appId, "org.a.b");
  EXPECT_EQ(identity.name, "Tea 茶");
  EXPECT_EQ(identity.version, "1.0");
  EXPECT_EQ(identity.description, "");
  EXPECT_EQ(identity.iconBytes, "<svg/>");

  mkfile::Storage bare;  // an older datafile: its id, and the runtime's icon
  bare.getAs("box_config[homeurl:B,appid:B]").add(mkfile::Row().setBytes("homeurl", "i").setBytes("appid", "app.solo"));
  EXPECT_EQ(readAppIdentity(bare).windowClass(), "app.solo");
  EXPECT_EQ(readAppIdentity(bare).iconBytes, "");
  // With no box_config at all the identity is empty, and the window class is the runtime's.
  mkfile::Storage empty;
  EXPECT_EQ(readAppIdentity(empty).windowClass(), kRuntimeWindowClass);
}

// When the size columns are absent the window is 800×600, not resizable, with no minimum size. The
// title is empty and does not follow the page.
TEST(WindowOptions, ADatafileWithoutThemGetsTheFixedWindow) {
  mkfile::Storage s;
  s.getAs("box_config[homeurl:B]").add(mkfile::Row().setBytes("homeurl", "index.html"));
  WindowOptions o = readWindowOptions(s.view("box_config"));
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.height, 600);
  EXPECT_FALSE(o.resizable);
  EXPECT_EQ(o.minWidth, 0);
  EXPECT_EQ(o.minHeight, 0);
  EXPECT_EQ(o.title, "");
  EXPECT_FALSE(o.titleFromPage);
  // The defaults also hold when box_config itself does not exist.
  EXPECT_EQ(readWindowOptions(mkfile::Storage().view("box_config")).width, 800);
}

// Integer columns are taken as they are, and a nonzero resizable or titlefrompage reads as true.
TEST(WindowOptions, AreReadFromIntegerColumns) {
  mkfile::Storage s;
  s.getAs("box_config[homeurl:B,width:I,height:I,resizable:I,minwidth:I,minheight:I,title:B,titlefrompage:I]")
      .add(mkfile::Row()
               .setInt("width", 1024)
               .setInt("height", 700)
               .setInt("resizable", 1)
               .setInt("minwidth", 400)
               .setInt("minheight", 300)
               .setBytes("title", "2048")
               .setInt("titlefrompage", 1));
  WindowOptions o = readWindowOptions(s.view("box_config"));
  EXPECT_EQ(o.width, 1024);
  EXPECT_EQ(o.height, 700);
  EXPECT_TRUE(o.resizable);
  EXPECT_EQ(o.minWidth, 400);
  EXPECT_EQ(o.minHeight, 300);
  EXPECT_EQ(o.title, "2048");
  EXPECT_TRUE(o.titleFromPage);
}

// String columns are parsed. Surrounding spaces are trimmed, while empty, non-numeric,
// unit-suffixed, negative and zero values keep the 800 default. Numbers in range are clamped: "20"
// rises to kSmallestSide, and a value too big for an int falls to kLargestSide. "yes" and "true"
// both read as true.
TEST(WindowOptions, TextValuesAreParsedAndBadOnesKeepTheDefaults) {
  struct Case {
    const char* width;
    int expected;
  };
  for (Case c : {Case{"1024", 1024}, Case{" 900 ", 900}, Case{"", 800}, Case{"wide", 800}, Case{"12px", 800},
                 Case{"-5", 800}, Case{"0", 800}, Case{"20", kSmallestSide}, Case{"99999999999", kLargestSide}}) {
    mkfile::Storage s;
    s.getAs("box_config[width:S,resizable:S,titlefrompage:S]")
        .add(
            mkfile::Row().setString("width", c.width).setString("resizable", "yes").setString("titlefrompage", "true"));
    WindowOptions o = readWindowOptions(s.view("box_config"));
    EXPECT_EQ(o.width, c.expected) << c.width;
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.titleFromPage);
  }
}

// Only the part after the last '/' or '\' is kept, and leading dots are dropped. Control
// characters such as the newline are removed and trailing spaces trimmed. Non-ASCII names pass
// unchanged, and an empty result becomes "download".
TEST(Downloads, OfferAPlainFileName) {
  EXPECT_EQ(saveNameFor("report.txt"), "report.txt");
  EXPECT_EQ(saveNameFor("../../etc/passwd"), "passwd");
  EXPECT_EQ(saveNameFor("a\\b.txt"), "b.txt");
  EXPECT_EQ(saveNameFor(".bashrc"), "bashrc");
  EXPECT_EQ(saveNameFor("in\nvoice .pdf "), "invoice .pdf");
  EXPECT_EQ(saveNameFor("报告.txt"), "报告.txt");
  EXPECT_EQ(saveNameFor(""), "download");
  EXPECT_EQ(saveNameFor("dir/"), "download");
}

// The partial file sits in the target's own folder, named '.' + name + ".part". A bare name gets
// no folder part.
TEST(Downloads, AreWrittenBesideTheTargetUnderAHiddenName) {
  EXPECT_EQ(partialDownloadPath("/home/u/report.txt"), "/home/u/.report.txt.part");
  EXPECT_EQ(partialDownloadPath("report.txt"), ".report.txt.part");
}

}  // namespace
}  // namespace vistrel::shell
