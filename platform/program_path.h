// The path of the running program's file.
#pragma once

#include <string>

namespace vistrel::platform {

// The file of the running program, as a text in the runtime code page: the
// one that may carry appended datafiles, and beside which its modules lie.
// Empty when the system does not tell.
std::string runningProgramPath();

}  // namespace vistrel::platform
