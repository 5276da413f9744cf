// Row lookups and value reads and writes on views, comparing texts in the runtime code page.
#include "store/value_access.h"

#include "text/codepage.h"

namespace vistrel::store {

namespace {
// One value for the whole program, shared by readTextAt and lastValueOffset. readTextAt resets it
// on every call, so it only ever describes the most recent read.
int32_t lastOffset = -1;
}

int findRowByInt(const mkfile::View& view, std::string_view property, int32_t value) {
  return view.find(mkfile::Row().setInt(property, value));
}

namespace {
// find gives npos when there is no zero byte, and substr(0, npos) then keeps the whole text.
std::string_view untilZero(std::string_view s) { return s.substr(0, s.find('\0')); }
}  // namespace

bool textEquals(std::string_view stored, std::string_view key, const text::CodePage& codePage) {
  return codePage.equalsIgnoreCaseAnsi(untilZero(stored), untilZero(key));
}

int findRowByText(const mkfile::View& view, std::string_view property, std::string_view text,
                  const text::CodePage& codePage) {
  for (int row = 0; row < view.size(); ++row)
    if (textEquals(view.getString(row, property), text, codePage)) return row;
  return -1;
}

mkfile::View selectByText(const mkfile::View& view, std::string_view property, std::string_view text,
                          const text::CodePage& codePage) {
  // Each row is tested with the same comparison findRowByText uses, so the first row of the result
  // is the row findRowByText returns.
  return view.filter([&](int row) { return textEquals(view.getString(row, property), text, codePage); });
}

int32_t readIntAt(const mkfile::View& view, std::string_view property, int row) {
  if (row < 0 || view.size() == 0) return 0;
  // A row past the end is clamped to the last row: with 3 rows, row 5 reads row 2.
  return view.getInt(std::min(row, view.size() - 1), property);
}

std::string readTextAt(const mkfile::View& view, std::string_view property, int row) {
  // Reset before the early return, so a negative row or a view without rows leaves the offset at
  // -1.
  lastOffset = -1;
  if (row < 0 || view.size() == 0) return {};
  int index = view.propertyIndex(property);
  // A property the view lacks gives index -1 and is read through getBytes; only an S property goes
  // through getString.
  bool isString = index >= 0 && view.properties()[index].type == 'S';
  std::string text(isString ? view.getString(row, property) : view.getBytes(row, property));
  // The offset is set only when the storage reports where the value lies; otherwise it stays -1.
  if (auto at = view.location(row, property)) lastOffset = static_cast<int32_t>(at->position);
  return text;
}

void writeInt(mkfile::View& view, std::string_view property, int row, int32_t value) {
  view.setInt(row, property, value);
}

void writeText(mkfile::View& view, std::string_view property, int row, std::string_view text) {
  view.setString(row, property, text);
}

void writeBytesText(mkfile::View& view, std::string_view property, int row, std::string_view text) {
  view.setBytes(row, property, text);
}

char propertyType(const mkfile::View& view, std::string_view property) {
  int index = view.propertyIndex(property);
  return index < 0 ? 0 : view.properties()[index].type;
}

// Walks the views in index order and compares names without regard to ASCII case in the given code
// page; the first match wins.
int viewIndex(mkfile::Storage& database, std::string_view name, const text::CodePage& codePage) {
  for (int i = 0; i < database.viewCount(); ++i)
    if (codePage.equalsIgnoreCaseAnsi(database.viewName(i), name)) return i;
  return -1;
}

bool hasView(mkfile::Storage& database, std::string_view name, const text::CodePage& codePage) {
  return viewIndex(database, name, codePage) >= 0;
}

int32_t lastValueOffset() { return lastOffset; }

}  // namespace vistrel::store
