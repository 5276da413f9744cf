// Serving a stored file: the bytes of a box_files row found by its file name.
#include "protocol/stored_file.h"

#include "platform/user_interface.h"
#include "protocol/mem_url.h"
#include "protocol/percent_decoding.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace vistrel::protocol {

std::optional<std::string_view> findStoredFile(mkfile::Storage& database, std::string_view table, std::string_view file,
                                               const text::CodePage& codePage, platform::UserInterface& ui) {
  if (!store::hasView(database, table, codePage)) {
    ui.showMessage(codePage.utf8ToAnsi(message::kTableNotFoundBefore) + std::string(table) +
                   codePage.utf8ToAnsi(message::kTableNotFoundAfter));
    return std::nullopt;
  }
  mkfile::View view = database.view(table);
  // A view that can serve files has both properties; anything else is a page
  // pointing the table form at the wrong view.
  for (std::string_view property : {"filename", "data"}) {
    if (view.propertyIndex(property) < 0) {
      ui.showMessage(std::string(table) + ": no property " + std::string(property) + " to serve files from");
      return std::nullopt;
    }
  }
  std::string key = extractBetween(file, "", "?");
  int row = store::findRowByText(view, "filename", key, codePage);
  if (row < 0) {
    std::optional<std::string> decoded = decodeFileName(key, codePage);
    if (!decoded) return std::nullopt;
    row = store::findRowByText(view, "filename", *decoded, codePage);
    if (row < 0) return std::nullopt;
  }
  return view.getBytes(row, "data");
}

bool serveStoredFile(mkfile::Storage& database, std::string_view table, std::string_view file, std::string& response,
                     const text::CodePage& codePage, platform::UserInterface& ui) {
  std::optional<std::string_view> bytes = findStoredFile(database, table, file, codePage, ui);
  if (!bytes) return false;
  response.assign(bytes->data(), bytes->size());
  return true;
}

}  // namespace vistrel::protocol
