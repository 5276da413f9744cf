// vistrel-tool new NAME: the starter folder, its namespace, and what it refuses.
#include "new_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "manifest.h"
#include "pack_folder.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using vistrel::tools::starterNamespace;
using vistrel::tools::writeStarterApp;

// Spaces become "_", letters are lower-cased, and "-" and digits stay; "Über" gives two
// underscores for the two UTF-8 bytes of "Ü", and a name with nothing usable, "..." or empty,
// falls back to "app".
TEST(NewApp, TakesItsNamespaceFromTheFolderName) {
  const std::pair<const char*, const char*> cases[] = {
      {"hello", "hello"}, {"My App", "my_app"}, {"notes-2", "notes-2"}, {"Über", "__ber"}, {"...", "app"}, {"", "app"},
  };
  for (const auto& [name, ns] : cases) EXPECT_EQ(starterNamespace(name), ns) << name;
}

TEST(NewApp, WritesAFolderThatPacksWithItsTableAndTheRuntimesScript) {
  TempDir dir;
  std::string folder = dir.path("Hello World");
  writeStarterApp(folder);
  // The written manifest must pass parseManifest, and the folder name "Hello World" gives the
  // namespace "hello_world", as starterNamespace does.
  vistrel::tools::Manifest manifest = vistrel::tools::parseManifest(readBytes(folder + "/vistrel.json"));
  EXPECT_EQ(manifest.ns, "hello_world");
  ASSERT_EQ(manifest.tables.size(), 1u);
  EXPECT_EQ(manifest.tables[0].name, "notes");
  // The caption follows the page's title, as a browser's tab does.
  EXPECT_NE(std::find(manifest.window.begin(), manifest.window.end(),
                      std::pair<std::string, Json::Value>("titlefrompage", 1)),
            manifest.window.end());
  // vistrel.js is a byte-for-byte copy of the runtime's script at VISTREL_JS_SOURCE.
  EXPECT_EQ(readBytes(folder + "/vistrel.js"), readBytes(VISTREL_JS_SOURCE));
  EXPECT_NE(readBytes(folder + "/index.html").find("<title>hello_world</title>"), std::string::npos);

  std::vector<std::string> stored;
  // The manifest's path is passed in the second argument and is not among the listed names, so
  // exactly the four starter files remain, in sorted order.
  for (const auto& f : vistrel::tools::listFolder(folder, {folder + "/vistrel.json"})) stored.push_back(f.name);
  EXPECT_EQ(stored, (std::vector<std::string>{"app.js", "index.html", "style.css", "vistrel.js"}));
}

TEST(NewApp, AnEmptyFolderIsFilledButNothingIsOverwritten) {
  TempDir dir;
  fs::create_directories(dir.path("empty"));
  writeStarterApp(dir.path("empty"));
  EXPECT_TRUE(fs::exists(dir.path("empty/app.js")));

  fs::create_directories(dir.path("taken"));
  writeBytes(dir.path("taken/app.js"), "mine");
  writeBytes(dir.path("file"), "mine");
  // By now "empty" holds the starter files from above, so all three calls are refused: a folder
  // that has files and a path that is a file.
  for (const char* name : {"taken", "file", "empty"}) EXPECT_THROW(writeStarterApp(dir.path(name)), std::runtime_error);
  // A refused call leaves the existing files as they were.
  EXPECT_EQ(readBytes(dir.path("taken/app.js")), "mine");
  EXPECT_EQ(readBytes(dir.path("file")), "mine");
}

}  // namespace
