// vistrel-tool build: a standalone program from the command line, as the
// script call sysutil_appoutput builds one from a running program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vistrel::tools {

// Writes to `output` the runtime image of `runtime` (the file less the
// datafiles appended to it) followed by the datafiles in the order given, so
// the last one ends the file and is the first the program finds. The output
// is executable and appears only complete. Throws std::runtime_error naming
// the file and the reason; `messages` receives what the runtime's own
// scan of `runtime` reports (a damaged datafile at its end).
void buildProgram(const std::string& runtime, const std::string& output, const std::vector<std::string>& datafiles,
                  std::ostream& messages);

}  // namespace vistrel::tools
