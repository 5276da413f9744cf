// Structure descriptions such as "box_files[id:I,filename:S,data:B]".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mkfile::detail {

struct Field;
using Fields = std::vector<Field>;

struct Field {
  std::string name;                   // as spelled where it was defined
  char type = 'S';                    // I L F D S B V
  std::shared_ptr<const Fields> sub;  // for V
};

// Parses a property list as Metakit does: the type letter is upper-cased,
// M reads as B, an unknown letter as I, a later duplicate name (ignoring case)
// is dropped. Throws Error on text it cannot parse.
Fields parseFields(std::string_view text);
std::string formatFields(const Fields& fields);
std::string formatField(const Field& field);

// Finds a field by name ignoring ASCII case; -1 when absent.
int findField(const Fields& fields, std::string_view name);

}  // namespace mkfile::detail
