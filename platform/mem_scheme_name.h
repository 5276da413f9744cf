// The URL scheme the runtime serves its pages and answers script calls under:
// the protocol handler registers it, the browser layer routes it.
#pragma once

#include <string_view>

namespace vistrel::platform {

inline constexpr std::string_view kMemScheme = "mem";
// The origin WebKit gives the application's own pages, "mem://vistrel/...";
// documents are shown from origins of their own (protocol/document_origin.h).
inline constexpr std::string_view kMemOrigin = "mem://vistrel";

}  // namespace vistrel::platform
