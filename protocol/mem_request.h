#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace vistrel::protocol {

// Runs one mem: request the way the browser's URL layer does: a fresh handler
// object from the class factory, Start with a sink and the request's bind
// information, then Read after the data report, then Terminate and release.
// Returns the answer's bytes, or nothing when the handler declined or failed
// (the browser then fails the load). `url` is UTF-8; `post` with `body` for a
// request that carries one.
std::optional<std::string> runMemRequest(com::IClassFactory& factory, std::string_view url, bool post,
                                         std::string_view body);

}  // namespace vistrel::protocol
