// Which files of an application folder vistrel-tool pack leaves out.
#include "ignore_rules.h"

#include <stdexcept>

#include "json_out.h"

namespace vistrel::tools {

namespace {

// A worktree's or submodule's .git is a file naming where the repository
// lives: no more the application's than the folder.
constexpr std::string_view kBuiltIn[] = {".git", ".hg/", ".svn/", ".DS_Store", "Thumbs.db"};

std::string_view trimmed(std::string_view text) {
  // Trims spaces, tabs and carriage returns at both ends; all-blank text gives empty.
  const char* space = " \t\r";
  size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// "**/" (or "**" at the end) can stand for any number of whole folders.
bool matchesAnyFolders(std::string_view rest, std::string_view path) {
  if (globMatches(rest, path)) return true;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '/' && globMatches(rest, path.substr(i + 1))) return true;
  return false;
}

}  // namespace

bool globMatches(std::string_view glob, std::string_view path) {
  while (!glob.empty()) {
    if (glob.substr(0, 2) == "**") {
      std::string_view rest = glob.substr(2);
      // "**" at the end matches the rest of the path, slashes included.
      if (rest.empty()) return true;
      if (rest[0] == '/') return matchesAnyFolders(rest.substr(1), path);
      // "**" followed by anything other than "/" may cover any run of characters, "/" included.
      for (size_t i = 0; i <= path.size(); ++i)
        if (globMatches(rest, path.substr(i))) return true;
      return false;
    }
    if (glob[0] == '*') {
      // A single "*" covers any run of characters but never crosses a "/": the position at the
      // slash is still tried, then the loop stops. So "*.log" matches "a.log" but not "d/a.log".
      for (size_t i = 0; i <= path.size(); ++i) {
        if (globMatches(glob.substr(1), path.substr(i))) return true;
        if (i < path.size() && path[i] == '/') break;
      }
      return false;
    }
    if (path.empty()) return false;
    // A backslash makes the next glob character literal; a backslash at the glob's end is compared
    // as itself.
    if (glob[0] == '\\' && glob.size() > 1)
      glob.remove_prefix(1);
    else if (glob[0] == '?') {
      // "?" stands for exactly one character other than "/".
      if (path[0] == '/') return false;
      glob.remove_prefix(1);
      path.remove_prefix(1);
      continue;
    }
    if (glob[0] != path[0]) return false;
    glob.remove_prefix(1);
    path.remove_prefix(1);
  }
  // The glob is used up, so the match holds only if the path is used up too.
  return path.empty();
}

IgnoreRules::IgnoreRules() {
  for (std::string_view pattern : kBuiltIn) add(pattern);
}

void IgnoreRules::add(std::string_view pattern) {
  std::string_view glob = trimmed(pattern);
  auto bad = [&](const std::string& why) {
    throw std::runtime_error("ignore pattern " + jsonString(std::string(pattern)) + " " + why);
  };
  if (glob.empty()) bad("is empty");
  if (glob[0] == '!') bad("starts with \"!\"; keeping a file back is not supported");
  // A trailing "/" limits the pattern to folders.
  bool foldersOnly = glob.back() == '/';
  while (!glob.empty() && glob.back() == '/') glob.remove_suffix(1);
  bool anchored = glob.find('/') != std::string_view::npos;
  while (!glob.empty() && glob.front() == '/') glob.remove_prefix(1);
  if (glob.empty()) bad("names no file");
  patterns_.push_back({(anchored ? "" : "**/") + std::string(glob), foldersOnly});
}

void IgnoreRules::addLines(std::string_view text, const std::string& where) {
  // Line numbers start at 1 and count blank and comment lines, so errors point at the right line.
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line[0] == '#') continue;
    try {
      add(line);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(where + " line " + std::to_string(number) + ": " + e.what());
    }
  }
}

bool IgnoreRules::leavesOut(std::string_view relative, bool isFolder) const {
  for (const Pattern& p : patterns_)
    if ((isFolder || !p.foldersOnly) && globMatches(p.glob, relative)) return true;
  return false;
}

}  // namespace vistrel::tools
