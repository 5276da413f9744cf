// Parsing the file dialogs' filter texts and applying the default extension.
#include "platform/gtk/file_filter.h"

#include <algorithm>

namespace vistrel::platform::gtk {

namespace {

// Keeps empty parts and always returns at least one: "a||b" gives "a", "", "b", and "" gives one
// empty part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  // Only spaces and tabs are trimmed; an all-blank text becomes empty.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<FileFilter> parseFileFilter(std::string_view filter) {
  std::vector<FileFilter> filters;
  if (filter.empty()) return filters;
  std::vector<std::string> fields = split(filter, '|');
  // i + 1 < size pairs each name with the field after it, so a trailing name without one is
  // dropped: "Text|*.txt; *.log|Bare" yields only Text with "*.txt" and "*.log". Names stay
  // untrimmed.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    FileFilter entry{fields[i], {}};
    for (const std::string& pattern : split(fields[i + 1], ';')) {
      std::string p = trimmed(pattern);
      if (!p.empty()) entry.patterns.push_back(p);
    }
    if (!entry.patterns.empty()) filters.push_back(std::move(entry));
  }
  return filters;
}

std::string defaultExtensionName(std::string_view defaultExtension) {
  std::string_view ext = defaultExtension;
  // The text after the last dot wins, so "a.b.c" gives "c"; without a dot only one leading star is
  // stripped, "*bdb" giving "bdb". A wildcard left over, as from "*.*", gives empty.
  size_t dot = ext.rfind('.');
  if (dot != std::string_view::npos)
    ext = ext.substr(dot + 1);
  else if (!ext.empty() && ext.front() == '*')
    ext = ext.substr(1);
  if (ext.find_first_of("*?") != std::string_view::npos) return {};
  return std::string(ext);
}

std::string withDefaultExtension(std::string_view path, std::string_view defaultExtension) {
  std::string result(path);
  std::string ext = defaultExtensionName(defaultExtension);
  if (ext.empty() || result.empty() || result.back() == '/') return result;
  size_t slash = result.rfind('/');
  // Only the file name is checked for a dot: "/x.d/report" becomes "/x.d/report.bdb", while
  // ".hidden" or "a.txt" is kept.
  std::string_view name = std::string_view(result).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.find('.') == std::string_view::npos) result += "." + ext;
  return result;
}

}  // namespace vistrel::platform::gtk
