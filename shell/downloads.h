// Where a download is written: a name to offer in the Save dialog, and the
// temporary file beside the chosen target that becomes it once complete.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::shell {

// The engine's suggested name as one plain file name: no folders, no leading
// dot, no control characters; "download" when nothing is left.
std::string saveNameFor(std::string_view suggested);

// A hidden file beside the target ("/dir/.name.part"), so a download that
// fails or is cut short never leaves a half file under the chosen name, and
// the rename at the end stays on one file system.
std::string partialDownloadPath(std::string_view target);

}  // namespace vistrel::shell
