// Readable forms of the datafiles in a file: the JSON form ("metakit-dump-1")
// that the compatibility fixtures use, and a short text form for people.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel::tools {

// Every datafile found by scanning back from `tail` bytes before the end.
// Throws mkfile::Error for a damaged datafile.
std::string dumpJson(const std::string& path, int64_t tail = 0);
std::string dumpText(const std::string& path, int64_t tail = 0, int rowsShown = 5);

}  // namespace vistrel::tools
