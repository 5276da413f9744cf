// demo/vistrel.js, the host calls as promises, carried by vistrel-tool so
// that `new` needs no source tree (tools/CMakeLists.txt embeds it).
#pragma once

#include <string_view>

namespace vistrel::tools {

extern const std::string_view kVistrelJs;

}  // namespace vistrel::tools
