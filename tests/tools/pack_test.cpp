// vistrel-tool pack FOLDER: an application folder and its manifest as one
// datafile, checked by reading the datafile back with mkfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "mkfile/mkfile.h"
#include "pack_fixture.h"

namespace {

using namespace pack_fixture;

// The fixture folder's location comes from the build as VISTREL_PACK_FIXTURES; its names are
// mixed-case on purpose, so the checks below see the lower-casing.
const std::string kNotes = std::string(VISTREL_PACK_FIXTURES) + "/notes";

// The fixture's files as they must be stored: sorted lower-cased names, and
// the file each one comes from.
const std::vector<std::pair<std::string, std::string>> kNotesFiles = {
    {"img/dot.bin", "img/Dot.bin"},       {"index.html", "Index.HTML"},       {"pages/about.html", "Pages/About.html"},
    {"scripts/app.js", "Scripts/App.JS"}, {"text/中文.txt", "text/中文.TXT"},
};

TEST(PackFolder, StoresEveryFileUnderItsLowerCasedNameWithTheManifestViews) {
  TempDir dir;
  std::string out = dir.path("notes.mk");
  pack(kNotes, out);

  mkfile::Storage s = mkfile::Storage::open(out, mkfile::Mode::ReadOnly);
  ASSERT_TRUE(s.hasDatafile());
  // The pack's own four views come first, then the manifest's tables "notes" and "tags" with the
  // types their descriptions give.
  EXPECT_EQ(s.description(),
            "box_files[id:I,filename:S,data:B],box_config[homeurl:B,appid:B],sys_info[name:S,value:B],"
            "sys_view[viewname:S,aidfield:B,aidvalue:I],notes[id:I,title:S,body:B,stars:L,weight:D],tags[name:S]");

  mkfile::View files = s.view("box_files");
  // The manifest file is read but never stored, so the row count equals kNotesFiles' count.
  ASSERT_EQ(files.size(), static_cast<int>(kNotesFiles.size()));  // the manifest is not among them
  for (int r = 0; r < files.size(); ++r) {
    SCOPED_TRACE(kNotesFiles[r].second);
    // Ids run 0, 1, 2, … in row order, and rows follow the sorted lower-cased names, so row r
    // matches kNotesFiles[r].
    EXPECT_EQ(files.getInt(r, "id"), r);
    EXPECT_EQ(files.getString(r, "filename"), kNotesFiles[r].first);
    // The stored bytes must match the file read under its original mixed-case name.
    EXPECT_EQ(files.getBytes(r, "data"), readBytes(kNotes + "/" + kNotesFiles[r].second));
  }

  mkfile::View config = s.view("box_config");
  ASSERT_EQ(config.size(), 1);
  EXPECT_EQ(config.getBytes(0, "homeurl"), "index.html");
  EXPECT_EQ(config.getBytes(0, "appid"), "org.example.notes");
  mkfile::View info = s.view("sys_info");
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info.getString(0, "name"), "namespace");
  EXPECT_EQ(info.getBytes(0, "value"), "notes");
  mkfile::View sysView = s.view("sys_view");
  ASSERT_EQ(sysView.size(), 1);
  EXPECT_EQ(sysView.getString(0, "viewname"), "notes");
  EXPECT_EQ(sysView.getBytes(0, "aidfield"), "id");
  EXPECT_EQ(sysView.getInt(0, "aidvalue"), 2);

  mkfile::View notes = s.view("notes");
  ASSERT_EQ(notes.size(), 2);
  EXPECT_EQ(notes.getInt(0, "id"), 1);
  EXPECT_EQ(notes.getString(0, "title"), "Hello");
  EXPECT_EQ(notes.getBytes(0, "body"), "First note");
  // 5000000000 is larger than any 32-bit integer, so this proves the L column keeps 64 bits.
  EXPECT_EQ(notes.getLong(0, "stars"), 5000000000);
  // 0.5 is exact in binary, so an exact comparison of doubles is sound here.
  EXPECT_EQ(notes.getDouble(0, "weight"), 0.5);
  // Members left out take the type's empty value.
  EXPECT_EQ(notes.getString(1, "title"), "你好");
  EXPECT_EQ(notes.getBytes(1, "body"), "中文笔记");
  // Row 1 leaves out stars and weight, so they read back as 0 and 0.0 rather than failing.
  EXPECT_EQ(notes.getLong(1, "stars"), 0);
  EXPECT_EQ(notes.getDouble(1, "weight"), 0.0);
  // A table declared without rows still gets its view, with no rows.
  EXPECT_EQ(s.view("tags").size(), 0);
}

// The window keys given become box_config columns of their own; the rest
// stay out, so the runtime keeps its defaults for them.
TEST(PackFolder, WritesTheWindowKeysGivenAsBoxConfigColumns) {
  TempDir dir;
  std::string folder = makeApp(dir, R"({"homeurl": "index.html", "namespace": "t",
      "window": {"titlefrompage": true, "title": "2048 游戏", "resizable": true, "height": 700, "width": 1024}})");
  pack(folder, dir.path("out/app.mk"));
  mkfile::Storage s = mkfile::Storage::open(dir.path("out/app.mk"), mkfile::Mode::ReadOnly);
  mkfile::View config = s.view("box_config");
  // The columns come in a fixed order after homeurl and appid, not in the manifest's order:
  // titlefrompage is given first but comes last, and width, given last, comes first; keys not
  // given, such as minheight, get no column.
  EXPECT_EQ(config.description(), "homeurl:B,appid:B,width:I,height:I,resizable:I,title:B,titlefrompage:I");
  EXPECT_EQ(config.getInt(0, "width"), 1024);
  EXPECT_EQ(config.getInt(0, "height"), 700);
  // true is stored as 1 in an integer column.
  EXPECT_EQ(config.getInt(0, "resizable"), 1);
  EXPECT_EQ(config.getBytes(0, "title"), "2048 游戏");
  EXPECT_EQ(config.getInt(0, "titlefrompage"), 1);
}

// The identity keys given become box_config columns after appid, the icon
// under the name the pack stores its file by; the runtime and `deb` read them.
TEST(PackFolder, WritesTheIdentityKeysGivenAsBoxConfigColumns) {
  TempDir dir;
  std::string folder = makeApp(dir, R"({"homeurl": "index.html", "namespace": "t", "appid": "org.example.t",
      "icon": "Img/Logo.SVG", "name": "Tea 茶", "window": {"width": 640}, "author": "Jane <j@example.org>"})");
  writeText(folder + "/Img/Logo.SVG", "<svg/>");
  pack(folder, dir.path("out/app.mk"));
  mkfile::Storage s = mkfile::Storage::open(dir.path("out/app.mk"), mkfile::Mode::ReadOnly);
  mkfile::View config = s.view("box_config");
  // Again the order is fixed rather than the manifest's: icon is given before name but stored
  // after name and author, and width follows these keys.
  EXPECT_EQ(config.description(), "homeurl:B,appid:B,name:B,author:B,icon:B,width:I");
  EXPECT_EQ(config.getBytes(0, "name"), "Tea 茶");
  EXPECT_EQ(config.getBytes(0, "author"), "Jane <j@example.org>");
  // "Img/Logo.SVG" is given as the icon and comes back lower-cased, as the name its file is stored
  // under.
  EXPECT_EQ(config.getBytes(0, "icon"), "img/logo.svg");
}

TEST(PackFolder, RefusesAnIconItDoesNotStore) {
  TempDir dir;
  std::string folder = makeApp(dir, R"({"homeurl": "index.html", "namespace": "t", "icon": "logo.png",
      "ignore": ["*.png"]})");
  // The file exists, but "*.png" keeps it out of the pack, so the icon would point at nothing.
  writeText(folder + "/logo.png", "png");
  EXPECT_EQ(packError(folder, dir.path("out/app.mk")),
            "manifest: \"icon\" names \"logo.png\", which is not a file the pack stores");
  // The refusal comes before anything is written, so not even a temporary file stays in "out".
  EXPECT_TRUE(entriesOf(dir.path("out")).empty());
}

TEST(PackFolder, TheSameFolderGivesTheSameBytes) {
  TempDir dir;
  // The two outputs have different names yet the same bytes, so nothing that varies between runs,
  // such as the output's name, reaches the datafile.
  EXPECT_EQ(pack(kNotes, dir.path("first.mk")), pack(kNotes, dir.path("second.mk")));
}

// More bytes than one commit takes, in files large and small, so the
// datafile is written in several batches.
TEST(PackFolder, ALargeFolderComesBackWholeAndAlike) {
  TempDir dir;
  std::string folder = dir.path("big");
  std::vector<std::pair<std::string, std::string>> contents;
  // 24 files: each i divisible by 3 (8 files) gets 1500000 + i bytes, the rest 40 + i bytes, about
  // 12 MB in all.
  for (int i = 0; i < 24; ++i) {
    std::string bytes(i % 3 == 0 ? 1500000 + i : 40 + i, '\0');
    // The pattern mixes in i, so each file's bytes differ and a file stored under another file's
    // name would not compare equal.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 131 + i * 7) >> 3);
    // Adding 100 gives every name three digits, part100 to part123, so sorted order is creation
    // order and contents[r] lines up with row r.
    std::string name = "part" + std::to_string(100 + i) + ".bin";
    writeText(folder + "/" + name, bytes);
    contents.emplace_back(name, bytes);
  }
  writeText(folder + "/vistrel.json", kPlainManifest);
  std::string first = pack(folder, dir.path("first.mk"));
  EXPECT_EQ(first, pack(folder, dir.path("second.mk")));

  mkfile::Storage s = mkfile::Storage::open(dir.path("first.mk"), mkfile::Mode::ReadOnly);
  mkfile::View files = s.view("box_files");
  // vistrel.json is in the folder but not counted: only the 24 parts are stored.
  ASSERT_EQ(files.size(), static_cast<int>(contents.size()));
  for (int r = 0; r < files.size(); ++r) {
    EXPECT_EQ(files.getString(r, "filename"), contents[r].first);
    // The bytes are compared inside EXPECT_TRUE so that a mismatch does not print megabytes of
    // both values.
    EXPECT_TRUE(files.getBytes(r, "data") == contents[r].second) << contents[r].first;
  }
}

TEST(PackFolder, AManifestNamedOnTheCommandLineStaysOutOfTheFilesAndTheFolderManifestGoesIn) {
  TempDir dir;
  std::string folder = dir.path("app");
  writeText(folder + "/index.html", "<p>hi</p>");
  // This vistrel.json is not a manifest here, only an ordinary file, so its invalid content does
  // not matter.
  writeText(folder + "/vistrel.json", "not a manifest, just a file");
  writeText(folder + "/build/app.json", kPlainManifest);
  // The third argument names the manifest to read; the folder's own vistrel.json is then packed
  // like any other file.
  pack(folder, dir.path("app.mk"), folder + "/build/app.json");
  mkfile::Storage s = mkfile::Storage::open(dir.path("app.mk"), mkfile::Mode::ReadOnly);
  mkfile::View files = s.view("box_files");
  // Only index.html and vistrel.json are stored: build/app.json, as the manifest, stays out.
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files.getString(0, "filename"), "index.html");
  EXPECT_EQ(files.getString(1, "filename"), "vistrel.json");
}

TEST(PackFolder, AManifestLinkedFromOutsideTheFolderIsReadButNotStored) {
  TempDir dir;
  std::string folder = dir.path("app");
  writeText(folder + "/index.html", "<p>hi</p>");
  writeText(dir.path("shared.json"), kPlainManifest);
  // The manifest is a link leading out of the folder, which is refused for other files in the
  // LinkOutOfTheFolder case; the manifest is still read.
  if (!makeLink("../shared.json", folder + "/vistrel.json")) GTEST_SKIP() << "this system makes no symbolic links";
  pack(folder, dir.path("app.mk"));
  mkfile::Storage s = mkfile::Storage::open(dir.path("app.mk"), mkfile::Mode::ReadOnly);
  // The linked manifest is not stored, yet its namespace "t" reaches sys_info, so it was read.
  ASSERT_EQ(s.view("box_files").size(), 1);
  EXPECT_EQ(s.view("box_files").getString(0, "filename"), "index.html");
  EXPECT_EQ(s.view("sys_info").getBytes(0, "value"), "t");
}

TEST(PackFolder, AnOutputInsideTheFolderIsNotPackedIntoItsSuccessor) {
  TempDir dir;
  std::string folder = makeApp(dir);
  // The second pack finds the first pack's app.mk inside the folder; equal bytes show the output
  // is left out instead of packed into its successor.
  std::string first = pack(folder, folder + "/app.mk");
  EXPECT_EQ(pack(folder, folder + "/app.mk"), first);
}

TEST(PackFolder, ALinkToAFileInsideTheFolderIsStoredUnderItsOwnName) {
  TempDir dir;
  std::string folder = dir.path("app");
  writeText(folder + "/pages/index.html", "<p>hi</p>");
  writeText(folder + "/vistrel.json", kPlainManifest);
  // Start.html links to a file inside the folder, which is allowed, unlike a link leading out of
  // it.
  if (!makeLink("pages/index.html", folder + "/Start.html")) GTEST_SKIP() << "this system makes no symbolic links";
  pack(folder, dir.path("app.mk"));
  mkfile::View files = mkfile::Storage::open(dir.path("app.mk"), mkfile::Mode::ReadOnly).view("box_files");
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files.getString(0, "filename"), "pages/index.html");
  // The link is stored under its own lower-cased name with its target's bytes, and it sorts after
  // "pages/index.html".
  EXPECT_EQ(files.getString(1, "filename"), "start.html");
  EXPECT_EQ(files.getBytes(1, "data"), "<p>hi</p>");
}

// Version control, desktop litter, the manifest's patterns and the
// .vistrelignore's (both as the README shows them) stay out; a link out of the folder inside a left-out
// folder stops nothing, since nothing there is looked at.
TEST(PackFolder, LeavesOutTheIgnoredFilesAndFolders) {
  TempDir dir;
  std::string folder = makeApp(dir, R"({"homeurl": "index.html", "namespace": "t",
                                        "ignore": ["*.psd", "/drafts/", "**/cache/**"]})");
  for (const char* name : {".git/config", ".git/objects/ab/cd", "img/.DS_Store", "Thumbs.db", "logo.psd", "img/art.psd",
                           "drafts/a.html", "build/out.o", "a/cache/b/c.js", ".vistrelignore.bak", "notes.txt~",
                           "img/logo.png", "docs/drafts/keep.html", "cache.js"})
    writeText(folder + "/" + name, name);
  // The return value is ignored: on systems without links nothing is made, and elsewhere the link
  // inside .git would be refused if .git were walked.
  makeLink("/etc/passwd", folder + "/.git/outside");  // where the system makes links
  // From this file, *~ catches notes.txt~, build/ catches build/out.o, and .vistrelignore.*
  // catches .vistrelignore.bak; .vistrelignore itself is not among the stored names either.
  writeText(folder + "/.vistrelignore", "# .vistrelignore: editor and build files\n*~\nbuild/\n.vistrelignore.*\n");
  pack(folder, dir.path("out/app.mk"));
  mkfile::View files = mkfile::Storage::open(dir.path("out/app.mk"), mkfile::Mode::ReadOnly).view("box_files");
  std::vector<std::string> names;
  for (int i = 0; i < files.size(); ++i) names.emplace_back(files.getString(i, "filename"));
  // img/.DS_Store, Thumbs.db and .git are left out by the built-in rules, and *.psd takes out
  // logo.psd and img/art.psd at any depth.
  EXPECT_EQ(names, (std::vector<std::string>{"cache.js", "docs/drafts/keep.html", "img/logo.png", "index.html"}));
}

TEST(PackFolder, ABadLineOfTheIgnoreFileIsNamed) {
  TempDir dir;
  std::string folder = makeApp(dir);
  writeText(folder + "/.vistrelignore", "*.tmp\n!keep.tmp\n");
  std::string error = packError(folder, dir.path("out/app.mk"));
  EXPECT_EQ(error, folder +
                       "/.vistrelignore line 2: ignore pattern \"!keep.tmp\" starts with \"!\"; "
                       "keeping a file back is not supported");
  // The ignore file is read before any output is made, so "out" stays empty.
  EXPECT_TRUE(entriesOf(dir.path("out")).empty());
}

struct ManifestCase {
  const char* manifest;
  const char* message;  // a part of the error
};

class BadManifest : public ::testing::TestWithParam<ManifestCase> {};

// A bad manifest stops the pack with a message naming what is wrong, and
// leaves neither the output nor a temporary file behind.
TEST_P(BadManifest, IsRefusedWithItsReasonAndWritesNothing) {
  TempDir dir;
  std::string folder = makeApp(dir, GetParam().manifest);
  std::string error = packError(folder, dir.path("out/app.mk"));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  // rfind from position 0 succeeds only at 0, so this checks that the message starts with
  // "manifest: ".
  EXPECT_EQ(error.rfind("manifest: ", 0), 0u) << error;
  // No temporary file either: a bad manifest stops the pack before its output is opened.
  EXPECT_TRUE(entriesOf(dir.path("out")).empty());
}

// The cases cover JSON errors (reported with the parser's line and column, and duplicate keys
// refused), unknown keys, wrongly typed values, table names and descriptions, row members against
// their column types (3000000000 is too big for I, true is not an L), sys_view rows and ignore
// patterns.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadManifest,
    ::testing::Values(
        ManifestCase{R"({"homeurl": "index.html" "namespace": "t"})",
                     "not valid JSON: * Line 1, Column 26\n  Missing ',' or '}' in object declaration"},
        ManifestCase{R"({"homeurl": "a", "homeurl": "b", "namespace": "t"})",
                     "not valid JSON: * Line 1, Column 18\n  Duplicate key: 'homeurl'"},
        ManifestCase{R"(["index.html"])", "must be a JSON object"},
        ManifestCase{R"({"homeurl": "index.html", "namespace": "t", "title": "x"})", "unknown key \"title\""},
        ManifestCase{R"({"namespace": "t"})", "\"homeurl\" must be a non-empty text"},
        ManifestCase{R"({"homeurl": 3, "namespace": "t"})", "\"homeurl\" must be a non-empty text"},
        ManifestCase{R"({"homeurl": "index.html", "namespace": "t", "appid": 7})", "\"appid\" must be a text"},
        ManifestCase{R"({"homeurl": "index.html"})", "\"namespace\" must be a non-empty text without \"/\""},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "version": 1.0})", "\"version\" must be a text"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "name": ""})",
                     "\"name\" must be a non-empty text of one line"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "description": "a\nb"})",
                     "\"description\" must be a non-empty text of one line"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "icon": "logo.jpg"})",
                     "\"icon\" must name a .png or .svg file"},
        ManifestCase{R"({"homeurl": "index.html", "namespace": ""})",
                     "\"namespace\" must be a non-empty text without \"/\""},
        ManifestCase{R"({"homeurl": "index.html", "namespace": "a/b"})",
                     "\"namespace\" must be a non-empty text without \"/\""},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": {}})", "\"tables\" must be an array"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "window": [800]})", "\"window\" must be an object"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "window": {"depth": 2}})", "window: unknown key \"depth\""},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "window": {"width": "800"}})",
                     "window: \"width\" must be a positive whole number of pixels"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "window": {"minheight": 0}})",
                     "window: \"minheight\" must be a positive whole number of pixels"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "window": {"resizable": 1}})",
                     "window: \"resizable\" must be true or false"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "window": {"titlefrompage": "yes"}})",
                     "window: \"titlefrompage\" must be true or false"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "window": {"title": 5}})",
                     "window: \"title\" must be a text"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [3]})", "tables[0]: must be an object"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I", "key": 1}]})",
                     "tables[0]: unknown key \"key\""},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "a b", "description": "a:I"}]})",
                     "tables[0]: \"name\" must be a non-empty text of letters, digits and \"_\""},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "Box_Files", "description": "a:I"}]})",
                     "\"Box_Files\" is a table the pack writes itself"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I"},
                                                                      {"name": "N", "description": "a:I"}]})",
                     "tables[1]: a table \"N\" comes twice"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n"}]})",
                     "tables[0]: \"description\" must be a non-empty text"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I,b:X"}]})",
                     "\"description\" item \"b:X\" must be NAME:TYPE"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I,sub[x:I]"}]})",
                     "\"description\" item \"sub[x:I]\" must be NAME:TYPE"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I,A:S"}]})",
                     "\"description\" names \"A\" twice"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I,"}]})",
                     "\"description\" ends with \",\""},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I", "rows": {}}]})",
            "tables[0]: \"rows\" must be an array"},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I", "rows": [[1]]}]})",
            "table \"n\", row 0: must be an object"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t",
                         "tables": [{"name": "n", "description": "a:I", "rows": [{"a": 1}, {"b": 2}]}]})",
                     "table \"n\", row 1, member \"b\": not in the description \"a:I\""},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I", "rows": [{"a": "1"}]}]})",
            "table \"n\", row 0, member \"a\": must be an integer of 32 bits"},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I", "rows": [{"a": 1.5}]}]})",
            "member \"a\": must be an integer of 32 bits"},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:I", "rows": [{"a": 3000000000}]}]})",
            "member \"a\": must be an integer of 32 bits"},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:L", "rows": [{"a": true}]}]})",
            "member \"a\": must be an integer of 64 bits"},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:D", "rows": [{"a": "x"}]}]})",
            "member \"a\": must be a number"},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:S", "rows": [{"a": 5}]}]})",
            "member \"a\": must be a text"},
        ManifestCase{
            R"({"homeurl": "i", "namespace": "t", "tables": [{"name": "n", "description": "a:B", "rows": [{"a": null}]}]})",
            "member \"a\": must be a text"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "sys_view": {}})", "\"sys_view\" must be an array"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "sys_view": [{"viewname": "n", "aidvalue": "2"}]})",
                     "\"sys_view\", row 0, member \"aidvalue\": must be an integer of 32 bits"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "sys_view": [{"view": "n"}]})",
                     "\"sys_view\", row 0, member \"view\": not in the description"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "ignore": "*.psd"})",
                     "\"ignore\" must be an array of texts"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "ignore": ["a", 3]})", "\"ignore\"[1]: must be a text"},
        ManifestCase{R"({"homeurl": "i", "namespace": "t", "ignore": ["/"]})",
                     "\"ignore\"[0]: ignore pattern \"/\" names no file"}));

// Anything the pack cannot store as the author would expect stops it, with
// the path and the reason, before any output appears.
TEST_P(BadFolder, IsRefusedWithThePathAndWritesNothing) {
  TempDir dir;
  std::string folder = makeApp(dir);
  // A case whose arrange returns false cannot be built on this system, so it is skipped rather
  // than failed.
  if (!GetParam().arrange(folder)) GTEST_SKIP() << "this system cannot make such a folder";
  std::string error = packError(folder, dir.path("out/app.mk"));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  // The folder is checked before the output is opened, so "out" stays empty.
  EXPECT_TRUE(entriesOf(dir.path("out")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFolder,
    ::testing::Values(
        FolderCase{"NamesThatLowerCaseAlike",
                   [](const std::string& f) {
                     // Two paths that differ only in case map to the same stored name,
                     // "pages/index.html".
                     writeText(f + "/Pages/Index.html", "a");
                     writeText(f + "/pages/index.HTML", "b");
                     // One file where names are compared without case (Windows).
                     return readBytes(f + "/Pages/Index.html") == "a";
                   },
                   "files \"Pages/Index.html\" and \"pages/index.HTML\" would both be stored as \"pages/index.html\""},
        FolderCase{"LinkOutOfTheFolder",
                   [](const std::string& f) {
                     // The target sits beside the application folder, outside it, which is what
                     // the link then points at.
                     writeText(f + "/../outside.txt", "not the application's");
                     return makeLink("../outside.txt", f + "/inside.txt");
                   },
                   "/inside.txt leads out of the folder, to "},
        FolderCase{"LinkToNothing", [](const std::string& f) { return makeLink("missing.txt", f + "/gone"); },
                   "/gone leads nowhere"},
        FolderCase{"LinkToAFolder",
                   [](const std::string& f) {
                     // A link to a folder is refused even though the folder lies inside the
                     // application folder.
                     fs::create_directories(f + "/real");
                     return makeLink("real", f + "/alias");
                   },
                   "/alias does not lead to a file"},
        FolderCase{"NoManifest", [](const std::string& f) { return fs::remove(f + "/vistrel.json"); },
                   "cannot read manifest "}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(PackFolder, AMissingFolderIsNamed) {
  TempDir dir;
  // The message adds the system's reason to the folder's path.
  EXPECT_EQ(packError(dir.path("nothing"), dir.path("app.mk")),
            "cannot read folder " + dir.path("nothing") + ": No such file or directory");
  // Nothing is made for a folder that cannot be read.
  EXPECT_FALSE(fs::exists(dir.path("app.mk")));
}

// A failure once the temporary output exists (a manifest row that does not
// fit its table) removes it and leaves the previous output alone.
TEST(PackFolder, AFailureMidWayLeavesThePreviousOutputAndNoTemporaryFile) {
  TempDir dir;
  std::string folder = makeApp(dir, R"({"homeurl": "i", "namespace": "t",
      "tables": [{"name": "n", "description": "a:I", "rows": [{"a": 1}, {"a": "two"}]}]})");
  // A previous output stands in the way, so the test can see it survive the failure.
  writeBytes(dir.path("out/app.mk"), "the previous build");
  EXPECT_NE(packError(folder, dir.path("out/app.mk")).find("row 1"), std::string::npos);
  // Only the previous app.mk is left: the temporary file was removed.
  EXPECT_EQ(entriesOf(dir.path("out")), std::vector<std::string>{"app.mk"});
  EXPECT_EQ(readBytes(dir.path("out/app.mk")), "the previous build");
}

// The files are listed first and read afterwards: one that goes away in
// between stops the pack, and the previous output stays as it was.
TEST(PackFolder, AFileRemovedWhilePackingStopsItAndKeepsThePreviousOutput) {
  TempDir dir;
  std::string folder = makeApp(dir);
  writeText(folder + "/z1.txt", "first");
  writeText(folder + "/z2.txt", "second");
  std::string output = dir.path("out/app.mk");
  writeBytes(output, "the previous build");
  // After the callback reports one file done, z2.txt is removed; it was listed up front and sorts
  // last, so it is gone before the pack reads it.
  auto removeTheLast = [&](size_t filesDone, size_t, uint64_t, uint64_t) {
    if (filesDone == 1) fs::remove(folder + "/z2.txt");
  };
  std::string error;
  try {
    packFolder({folder, output, "", removeTheLast});
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  // The read of the listed file fails with the system's reason after its path.
  EXPECT_EQ(error, "cannot read " + folder + "/z2.txt: No such file or directory");
  EXPECT_EQ(entriesOf(dir.path("out")), std::vector<std::string>{"app.mk"});
  // The previous output is neither replaced nor truncated.
  EXPECT_EQ(readBytes(output), "the previous build");
}

}  // namespace
