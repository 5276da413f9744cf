// The running program's file, from the loader: any length, any characters.
#include "platform/program_path.h"

#include <windows.h>

#include <filesystem>

#include "text/system_path.h"

namespace vistrel::platform {

std::string runningProgramPath() {
  // The call cuts the name to the buffer without saying how long it is, so
  // the buffer grows until the name fits (past MAX_PATH when the program
  // lies in a deep folder).
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return text::pathText(std::filesystem::path(name));
    }
    if (name.size() >= 32768) return {};  // longer than any Windows path
    name.resize(name.size() * 2);
  }
}

}  // namespace vistrel::platform
