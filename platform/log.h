// The runtime's one way to report a diagnostic: a line on stderr, prefixed
// with the program's name, so it never mixes with what a tool writes to stdout.
#pragma once

#include <cstdio>
#include <string_view>

namespace vistrel::platform {

inline void logDiagnostic(std::string_view line) {
  std::fprintf(stderr, "vistrel: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace vistrel::platform
