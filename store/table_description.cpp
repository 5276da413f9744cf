// Reading and checking the column lists of application tables.
#include "store/table_description.h"

#include <algorithm>
#include <set>

#include "text/codepage.h"

namespace vistrel::store {

namespace {

// Puts a backslash before each double quote or backslash inside the text, so an item such as a"b
// shows as "a\"b" in a message and where it starts and ends stays clear.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Every parse failure goes through here, which is what starts each DescriptionError message with
// "\"description\"".
[[noreturn]] void bad(const std::string& problem) { throw DescriptionError("\"description\" " + problem); }

}  // namespace

bool isPlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::vector<mkfile::Property> parseTableDescription(std::string_view description) {
  if (description.empty()) bad("must be a non-empty text");
  std::vector<mkfile::Property> columns;
  std::set<std::string> seen;
  size_t start = 0;
  for (;;) {
    size_t comma = description.find(',', start);
    // For the last item comma is npos, and substr takes the rest of the text; otherwise the item
    // runs from start up to the comma. With "a:I,b:S" the first item is "a:I" (start 0, comma 3),
    // then start becomes 4 and the item is "b:S".
    std::string_view item = description.substr(start, comma == std::string_view::npos ? comma : comma - start);
    // An empty last item means the text ended with a comma ("a:I,"). An empty item in the middle,
    // as in "a:I,,b:S", goes on to the NAME:TYPE check below and fails there.
    if (item.empty() && comma == std::string_view::npos) bad("ends with \",\"");
    size_t colon = item.find(':');
    std::string_view name = item.substr(0, colon);
    std::string_view type = colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1);
    if (!isPlainName(name) || type.size() != 1 || std::string_view("ILFDSB").find(type[0]) == std::string_view::npos)
      bad("item " + quoted(item) + " must be NAME:TYPE, NAME of letters, digits and \"_\", TYPE one of I L F D S B");
    // Names are folded to lower case only for this set, so "a" and "A" count as one column; the
    // property keeps the name as written.
    if (!seen.insert(text::CodePage::utf8().lowerAnsi(name)).second) bad("names " + quoted(name) + " twice");
    columns.push_back({std::string(name), type[0], {}});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return columns;
}

std::string formatTableDescription(const std::vector<mkfile::Property>& columns) {
  std::string out;
  // The comma goes before every item but the first; an empty list formats as an empty text.
  for (const mkfile::Property& p : columns) out += (out.empty() ? "" : ",") + p.name + ":" + p.type;
  return out;
}

}  // namespace vistrel::store
