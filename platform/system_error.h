// How a failed system call reads in a message.
#pragma once

#include <string>
#include <system_error>

namespace vistrel::platform {

// The words for a system error: the portable wording where the error has one
// ("No such file or directory", whether the system said ENOENT or
// ERROR_PATH_NOT_FOUND), so a message reads the same on every system and as
// the standard library's own file functions word it; the system's words for
// the rest.
inline std::string errorText(std::error_code error) { return error.default_error_condition().message(); }

}  // namespace vistrel::platform
