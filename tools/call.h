// vistrel-tool call: the runtime's request handling without a window, one
// request per line of input, for authors and tests.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vistrel::tools {

// Runs `call` with its arguments; returns the process exit code.
int runCall(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace vistrel::tools
