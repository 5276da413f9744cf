// The running program's file, as the kernel names it.
#include "platform/program_path.h"

#include <filesystem>

#include "text/system_path.h"

namespace vistrel::platform {

std::string runningProgramPath() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : text::pathText(program);
}

}  // namespace vistrel::platform
