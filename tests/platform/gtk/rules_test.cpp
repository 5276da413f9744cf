// The text rules of the desktop layer: dialog filters, who may
// call the host and audio links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/browser_rules.h"
#include "platform/gtk/file_filter.h"

namespace {

using namespace vistrel;
using platform::gtk::FileFilter;

// The filter alternates names and pattern lists separated by '|', with patterns separated by ';';
// blank patterns are dropped, as are a name whose list is empty and a trailing name with no list.
TEST(FileFilter, SplitsNamesAndPatterns) {
  struct Case {
    std::string filter;
    std::vector<std::pair<std::string, std::vector<std::string>>> expected;
  };
  const std::vector<Case> cases = {
      {"Database file|*.bdb;*.box|all file|*.*", {{"Database file", {"*.bdb", "*.box"}}, {"all file", {"*.*"}}}},
      {"Text|*.txt", {{"Text", {"*.txt"}}}},
      {"Text|*.txt; ;*.log|Dangling", {{"Text", {"*.txt", "*.log"}}}},
      {"Empty||Any|*", {{"Any", {"*"}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<FileFilter> got = platform::gtk::parseFileFilter(c.filter);
    ASSERT_EQ(got.size(), c.expected.size()) << c.filter;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.expected[i].first) << c.filter;
      EXPECT_EQ(got[i].patterns, c.expected[i].second) << c.filter;
    }
  }
}

TEST(FileFilter, AddsTheDefaultExtensionToANameWithoutOne) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  // The extension is added only when the last path component has no dot (a dot in a directory does
  // not count); "*.bdb", ".txt" and "txt" all give the same suffix, "*.*" and an empty extension
  // add nothing, and an empty path stays empty.
  for (const Case& c : std::vector<Case>{
           {"/home/u/data", "*.bdb", "/home/u/data.bdb"},
           {"/home/u/data.box", "*.bdb", "/home/u/data.box"},
           {"/home/u.d/data", "*.bdb", "/home/u.d/data.bdb"},
           {"/home/u/data", ".txt", "/home/u/data.txt"},
           {"/home/u/data", "txt", "/home/u/data.txt"},
           {"/home/u/data", "*.*", "/home/u/data"},
           {"/home/u/data", "", "/home/u/data"},
           {"", "*.bdb", ""},
       })
    EXPECT_EQ(platform::gtk::withDefaultExtension(c.path, c.extension), c.expected) << c.path << " " << c.extension;
}

// The clipboard and unasked windows are the application's pages' alone.
TEST(BrowserRules, AppPagesAreThoseOfTheAppsOwnOrigin) {
  struct Case {
    const char* url;
    bool app;
  };
  // Only the mem scheme with exactly the host vistrel, ignoring case, and a path after it counts;
  // a longer host or another scheme does not.
  for (const Case& c : std::vector<Case>{
           {"mem://vistrel/default/index.html", true},
           {"MEM://Vistrel/data/page.html", true},
           {"mem://doc-646f63/doc/index.html", false},  // a document's own origin
           {"mem://vistrelx/default/index.html", false},
           {"mem://vistrel", false},
           {"http://vistrel/default/index.html", false},
       })
    EXPECT_EQ(platform::gtk::isAppPageUrl(c.url), c.app) << c.url;
}

TEST(BrowserRules, AudioLinks) {
  struct Case {
    const char* url;
    bool audio;
  };
  // The URL, ignoring case, must end in .mp3 or .wma in its last component under any scheme; a
  // query or fragment after it, an extension that is not last, a bare mp3 name or .wav does not
  // count.
  for (const Case& c : std::vector<Case>{
           {"mem://vistrel/default/song.mp3", true},
           {"mem://vistrel/default/Song.WMA", true},
           {"MEM://VISTREL/DATA/SONG.MP3", true},
           {"file:///music/a.mp3", true},
           {"mem://vistrel/default/a.mp3?x=1", false},
           {"mem://vistrel/default/a.mp3#t", false},
           {"mem://vistrel/default/song.mp3.html", false},
           {"mem://vistrel/default/mp3", false},
           {"mem://vistrel/default/a.wav", false},
           {"c:\\music.mp3\\a", false},
           {"mem://vistrel/a.b/mp3", false},
           {"x.mp3:", false},
       })
    EXPECT_EQ(platform::gtk::isAudioLink(c.url), c.audio) << c.url;
}

}  // namespace
