// mem: URLs: their fixed prefixes and names, and splitting a URL into what it addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/mem_scheme_name.h"

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::text {
class CodePage;
}

namespace vistrel::protocol {

// Every URL of ours starts with this; the host word is always "vistrel".
inline constexpr std::string_view kMemUrlPrefix = "mem://vistrel/";
static_assert(kMemUrlPrefix.substr(0, kMemUrlPrefix.size() - 1) == platform::kMemOrigin);
// The reserved namespace that switches a URL to the table form.
inline constexpr std::string_view kTableFormPrefix = "mem://vistrel/mydata/";
// The view a stored-file URL reads from.
inline constexpr std::string_view kStoredFilesView = "box_files";
// The namespace of the datafile that ends the running program, where its
// start page lies.
inline constexpr std::string_view kProgramNamespace = "default";

// Messages shown for URLs that cannot be used, as UTF-8; they are converted to
// the runtime code page before they reach the user interface.
namespace message {
inline constexpr std::string_view kDatabaseNameEmpty = "数据库名不能为空";
inline constexpr std::string_view kTableNameEmpty = "表名不能为空";
inline constexpr std::string_view kNamespaceMissing =
    "没有提供namespace.\r\n请参考mem://vistrel/mynamespace/index.html";
}  // namespace message

// The text of `source` after the first `startMarker` (all of it when the
// marker is empty) and before the next `endMarker` (to the end when that is
// empty or absent), with bytes up to 32 trimmed off both ends.  Empty when
// the start marker does not occur.  Markers match byte for byte.  URLs,
// queries and conditions are all cut with this one routine, so its quirks
// are part of every syntax built on it.
std::string extractBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker);

// What a page-load URL addresses, all in lower case.
struct MemUrl {
  std::string namespaceName;
  std::string table;
  std::string file;  // may carry a "?query"; never percent-decoded
};

// Splits a URL of the stored-file form "mem://vistrel/NAMESPACE/FILE" or of
// the table form "mem://vistrel/mydata/DATABASE/TABLE/FILE".  `url` is in the
// code page `codePage` and must start with "mem://vistrel/" (in any letter
// case): with a user name or a port, at another host, or with our prefix
// only further on, it is not ours.  A malformed URL of our own is reported to
// the user through `ui` before nothing is returned; a URL that is simply not
// ours, or names no file, returns nothing silently.
std::optional<MemUrl> parseMemUrl(std::string_view url, const text::CodePage& codePage, platform::UserInterface& ui);

// The URL of the stored file `file` of the running program's own datafile.
std::string programFileUrl(std::string_view file);

}  // namespace vistrel::protocol
