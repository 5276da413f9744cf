// Serving the bytes of a file stored in a datafile's view.
#pragma once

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

// Copies the bytes of the file stored under `file` (up to a "?") in the view
// `table` into `response`. False when the database has no such view (after a
// message) or no such file; a stored file of zero bytes is served empty.
bool serveStoredFile(mkfile::Storage& database, std::string_view table, std::string_view file, std::string& response,
                     const text::CodePage& codePage, platform::UserInterface& ui);

}  // namespace vistrel::protocol
