// Paths on Windows: UTF-16 file names, converted from and to the runtime
// code page.
#include "text/system_path.h"

#include "text/codepage.h"

namespace vistrel::text {

std::filesystem::path systemPath(std::string_view path) {
  std::string utf8 = runtimeCodePage().ansiToUtf8(path);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathText(const std::filesystem::path& path) {
  std::u8string utf8 = path.u8string();
  return runtimeCodePage().utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace vistrel::text
