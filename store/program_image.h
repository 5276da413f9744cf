// Where a program file's own executable image ends and what follows it: the
// datafiles appended to the program, or the damaged bytes of one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vistrel::store {

// The length of the executable image the file starts with: an ELF image's
// headers, sections and segments, or a PE image's headers, sections,
// signature and symbols; 0 for a file that is neither.
int64_t executableImageEnd(std::span<const uint8_t> file);

// Why the bytes after the program's image, up to `tail` bytes before the
// end (the appended datafiles that were found), hold a datafile that is not
// whole ("it is cut short (...)", "1 byte follows its end", ...); empty when
// they hold none, or nothing is there.
std::string appendedDamage(const std::string& path, int64_t tail);

}  // namespace vistrel::store
