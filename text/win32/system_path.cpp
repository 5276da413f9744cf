// Paths on Windows: UTF-16 file names, converted from and to the runtime
// code page.
#include "text/system_path.h"

#include "text/win32/wide.h"

namespace vistrel::text {

std::filesystem::path systemPath(std::string_view path, const CodePage& page) {
  return std::filesystem::path(detail::wideFromUtf8(page.ansiToUtf8(path)));
}

// Through the system's own conversion rather than path::u8string(), which
// throws on a name holding an unpaired surrogate.
std::string pathText(const std::filesystem::path& path, const CodePage& page) {
  return page.utf8ToAnsi(detail::utf8FromWide(path.native()));
}

}  // namespace vistrel::text
