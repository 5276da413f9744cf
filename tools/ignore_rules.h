// The names vistrel-tool pack leaves out of an application folder: version
// control and desktop litter, the manifest's "ignore" patterns and the lines
// of the folder's .vistrelignore.
//
// A pattern is a glob over the path below the folder, "/" between parts:
//   *      any characters but "/"        ?   one character but "/"
//   **     any characters, "/" too       **/ any number of folders, none too
//   \c     the character c itself
// A pattern without "/" (but for a trailing one) matches a name at any depth;
// one with a "/" matches from the folder itself ("/build" or "docs/*.md").
// A trailing "/" matches folders only. A folder left out takes everything
// below it along. Names are compared as they are on disk, case and all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vistrel::tools {

// The file in an application folder holding one pattern a line; blank lines
// and lines starting with "#" say nothing. It is not packed itself.
constexpr std::string_view kIgnoreFileName = ".vistrelignore";

class IgnoreRules {
 public:
  // The built-in names only: .git (folder or file), .hg/, .svn/, .DS_Store,
  // Thumbs.db.
  IgnoreRules();

  // Adds a pattern. Throws std::runtime_error naming what is wrong with it
  // (empty, only "/", or starting with "!", which would keep a file back).
  void add(std::string_view pattern);
  // Adds the patterns of the text of a .vistrelignore; a message names the
  // line of a bad one, after `where`.
  void addLines(std::string_view text, const std::string& where);

  bool leavesOut(std::string_view relative, bool isFolder) const;

 private:
  struct Pattern {
    std::string glob;  // matched against the whole relative path
    bool foldersOnly;
  };
  std::vector<Pattern> patterns_;
};

// Whether `path` matches `glob` as a whole, with the wildcards above.
bool globMatches(std::string_view glob, std::string_view path);

}  // namespace vistrel::tools
