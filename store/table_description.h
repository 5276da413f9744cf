// The column lists applications describe their tables with ("id:I,title:S"),
// read the same way by the pack's manifest and by the sql_create call.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mkfile/mkfile.h"

namespace vistrel::store {

// A description that is not a list of plain, distinct NAME:TYPE items.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Letters, digits and "_": names end up inside structure descriptions and
// query texts, where any other character would change what they say.
bool isPlainName(std::string_view name);

// "id:I,title:S" with plain names, distinct regardless of ASCII case, and
// the letters of flat columns (I L F D S B). The storage's own parser takes
// far more (unknown letters read as I), which would hide a typing slip until
// the data came out wrong. Throws DescriptionError saying what is wrong,
// each message starting with "\"description\"".
std::vector<mkfile::Property> parseTableDescription(std::string_view description);

// The properties as a description again: "id:I,title:S".
std::string formatTableDescription(const std::vector<mkfile::Property>& columns);

}  // namespace vistrel::store
