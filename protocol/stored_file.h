// Serving the bytes of a file stored in a datafile's view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mkfile/mkfile.h"

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::text {
class CodePage;
}

namespace vistrel::protocol {

namespace message {
// Shown around the table name when a URL names a table the database lacks.
inline constexpr std::string_view kTableNotFoundBefore = "发现严重错误，未能找到表 ";
inline constexpr std::string_view kTableNotFoundAfter = " , 请检查js代码";
}  // namespace message

// The bytes of the file stored under `file` (up to a "?") in the view `table`,
// in place in the datafile: valid until the datafile next changes. The name is
// looked up as written first, then percent-decoded (decodeFileName). Nothing
// when the database has no such view (after a message) or no such file; a
// stored file of zero bytes is found empty.
std::optional<std::string_view> findStoredFile(mkfile::Storage& database, std::string_view table, std::string_view file,
                                               const text::CodePage& codePage, platform::UserInterface& ui);

// findStoredFile, copied into `response`.
bool serveStoredFile(mkfile::Storage& database, std::string_view table, std::string_view file, std::string& response,
                     const text::CodePage& codePage, platform::UserInterface& ui);

}  // namespace vistrel::protocol
