/*
 * Reads one cell as text: getString for S columns, getBytes for any other type, and empty text
 * when the column or row is missing.
 */
#include "shell/cell_text.h"

#include "mkfile/mkfile.h"

namespace vistrel::shell {

std::string cellText(const mkfile::View& view, std::string_view column, int row) {
  int index = view.propertyIndex(column);
  if (index < 0 || row < 0 || row >= view.size()) return {};
  bool isString = view.properties()[index].type == 'S';
  return std::string(isString ? view.getString(row, column) : view.getBytes(row, column));
}

}  // namespace vistrel::shell
