// Walks: the byte strings that give a view's row count and where each of its
// columns lies.
#pragma once

#include <array>
#include <vector>

#include "codec.h"
#include "internal.h"

namespace mkfile::detail {

struct Walk {
  uint32_t rows = 0;
  std::vector<std::array<Ref, 3>> refs;  // per field, as in Column::refs
};

Ref readRef(VarintReader& in);
// Reads one walk (without a description) for the given fields. Checks only
// that it is well formed; the references are checked by their users.
Walk readWalk(VarintReader& in, const Fields& fields);
void appendRef(std::string& out, Ref ref);

}  // namespace mkfile::detail
