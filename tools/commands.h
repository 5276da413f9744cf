// vistrel-tool's commands, behind the entry point each platform has
// (posix/main.cpp, win32/main.cpp).
#pragma once

#include <string>
#include <vector>

namespace vistrel::tools {

// Runs the command line's arguments after the program's name, as texts in
// the runtime code page, with the process's standard streams; returns the
// exit status.
int runCommand(const std::vector<std::string>& arguments);

}  // namespace vistrel::tools
