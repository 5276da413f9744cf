// vistrel-tool build: a standalone program from the command line, as the
// script call sysutil_appoutput builds one from a running program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vistrel::tools {

// Writes to `output` the runtime image of `runtime` (the file less the
// datafiles appended to it) followed by the datafiles from the last given to
// the first, as sysutil_appoutput does: the first one, the main datafile,
// ends the file, so the program finds it first and shows its start page. The output
// is executable and appears only complete. Throws std::runtime_error naming
// the file and the reason; `messages` receives what the runtime's own
// scan of `runtime` reports (a damaged datafile at its end).
void buildProgram(const std::string& runtime, const std::string& output, const std::vector<std::string>& datafiles,
                  std::ostream& messages);

}  // namespace vistrel::tools
