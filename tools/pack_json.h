// Builds datafiles from the JSON form that dumpJson writes, in the canonical
// layout a fresh commit gives.
#pragma once

#include <string>

#include "written_file.h"  // writeFileAtomically, to put the bytes on disk

namespace vistrel::tools {

// The bytes of a file holding the datafiles described by `json` (a
// "metakit-dump-1" document), the last listed first, as a scan finds them.
// Throws std::runtime_error naming what in the document is wrong.
std::string packJson(const std::string& json);

}  // namespace vistrel::tools
