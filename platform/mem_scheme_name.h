// The URL scheme the runtime serves its pages and answers script calls under:
// the protocol handler registers it, the browser layer routes it.
#pragma once

#include <string_view>

namespace vistrel::platform {

inline constexpr std::string_view kMemScheme = "mem";

}  // namespace vistrel::platform
