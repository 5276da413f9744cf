// The files the tool writes all go through the builder's OutputFile: beside
// their path under a temporary name, moved into place only when complete.
#pragma once

#include <string>
#include <string_view>

#include "builder/standalone_builder.h"

namespace vistrel::tools {

// "cannot read PATH: REASON" or "cannot write PATH: REASON".
std::string failureText(const builder::FileFailure& failure);

// Throws std::runtime_error with the failureText of the file's last failure.
[[noreturn]] void throwFailure(const builder::OutputFile& file);

// Writes `bytes` to `path` through a temporary file beside it, so that a
// failure leaves no half-written file.
void writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace vistrel::tools
