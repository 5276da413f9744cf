// Reading one cell of a view as text, whichever of S and B its column is.
#pragma once

#include <string>
#include <string_view>

namespace mkfile {
class View;
}

namespace vistrel::shell {

// The row's text in the column (the bytes of a B column), or empty when the
// view lacks the column or the row.
std::string cellText(const mkfile::View& view, std::string_view column, int row = 0);

}  // namespace vistrel::shell
