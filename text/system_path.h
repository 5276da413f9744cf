// Paths between the runtime's texts and the system's file names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace vistrel::text {

// A path inside the runtime is a text like any other, in the runtime code
// page. The system wants its own form: the same bytes on Linux, UTF-16 on
// Windows (converted from the runtime code page). Every std::filesystem
// path the core makes from a text, and every text it makes from one, goes
// through these two: a std::filesystem::path built straight from a
// std::string would read it in the system's ANSI code page on Windows.
// A text that does not decode still gives a path: its undecodable bytes
// become U+FFFD on Windows.
std::filesystem::path systemPath(std::string_view path, const CodePage& page = runtimeCodePage());
std::string pathText(const std::filesystem::path& path, const CodePage& page = runtimeCodePage());

}  // namespace vistrel::text
