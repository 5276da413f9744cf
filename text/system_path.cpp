// Paths on Linux: file names are bytes, taken and given as they are.
#include "text/system_path.h"

namespace vistrel::text {

std::filesystem::path systemPath(std::string_view path, const CodePage&) {
  return std::filesystem::path(std::string(path));
}

std::string pathText(const std::filesystem::path& path, const CodePage&) { return path.string(); }

}  // namespace vistrel::text
