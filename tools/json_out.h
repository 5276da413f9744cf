// Small pieces of JSON and text output shared by the tool's commands.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::tools {

// A JSON string literal; bytes from 0x80 up are written as they are.
std::string jsonString(std::string_view text);
std::string base64(std::string_view bytes);

}  // namespace vistrel::tools
