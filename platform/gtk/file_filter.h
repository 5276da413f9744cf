// The file dialogs' filter and default-extension rules, apart from the
// toolkit so that they can be checked without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vistrel::platform::gtk {

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.bdb", "*.*"
};

// "Database file|*.bdb;*.box|all file|*.*": names and pattern lists taking
// turns. A name without patterns after it is dropped; blank patterns are skipped.
std::vector<FileFilter> parseFileFilter(std::string_view filter);

// The extension a default extension given as "*.bdb", ".bdb" or "bdb" stands
// for ("bdb"); empty when it names none ("*.*", "*", "").
std::string defaultExtensionName(std::string_view defaultExtension);

// `path` with "." and the default extension added when its file name has no
// extension of its own, so that a name typed bare is saved as the type asked for.
std::string withDefaultExtension(std::string_view path, std::string_view defaultExtension);

}  // namespace vistrel::platform::gtk
