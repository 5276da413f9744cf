// The path of the running program's file.
#pragma once

#include <filesystem>
#include <string>

namespace vistrel::platform {

// The file of the running program: the one that may carry appended
// datafiles, and beside which its modules lie. Empty when the system does
// not tell.
inline std::string runningProgramPath() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : program.string();
}

}  // namespace vistrel::platform
