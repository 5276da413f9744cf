// The sql_query call: parsing the query text, selecting the rows and writing them as JSON.
#include "script/query.h"

#include "platform/user_interface.h"
#include "protocol/mem_url.h"
#include "script/json_text.h"
#include "script/request.h"
#include "store/database_registry.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace vistrel::script {

using protocol::extractBetween;

namespace {

// Bytes 1 to 32 are blanks; the zero byte is not, so skipBlanks stops at it.
bool isBlank(char c) { return c != 0 && static_cast<unsigned char>(c) <= 32; }

// Names separated by commas or blanks; a name in double quotes may hold both,
// with a doubled quote standing for one. A trailing comma adds an empty name.
std::vector<std::string> splitFieldNames(std::string_view fields) {
  std::vector<std::string> names;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < fields.size() && isBlank(fields[i])) ++i;
  };
  skipBlanks();
  while (i < fields.size()) {
    std::string name;
    if (fields[i] == '"') {
      name = text::readQuotedName(fields, i);
    } else {
      // An unquoted name runs to the next blank, comma or zero byte; two commas in a row give an
      // empty name, so "a,,b" yields a, an empty name and b.
      while (i < fields.size() && static_cast<unsigned char>(fields[i]) > 32 && fields[i] != ',')
        name.push_back(fields[i++]);
    }
    names.push_back(std::move(name));
    skipBlanks();
    if (i < fields.size() && fields[i] == ',') {
      ++i;
      // Only a comma that is the last byte adds the empty name: "a," yields a and an empty name,
      // while "a, " yields just a.
      if (i == fields.size()) names.emplace_back();
      skipBlanks();
    }
  }
  return names;
}

}  // namespace

Condition parseCondition(const mkfile::View& view, std::string_view condition, const ScriptContext& context) {
  Condition c;
  c.column = extractBetween(condition, "", "=");
  c.text = extractBetween(condition, "=", "");
  c.type = store::propertyType(view, c.column);
  // Only an integer column converts its value: "undefined" shows a message and leaves integer at
  // 0; other non-integer text throws RequestError.
  if (c.type == 'I') {
    if (c.text == "undefined")
      context.show(message::kUndefinedInteger);
    else
      c.integer = integerFromText(c.text, "the value of column \"" + c.column + "\" in the condition");
  }
  return c;
}

mkfile::View filterByCondition(const mkfile::View& view, std::string_view condition, const ScriptContext& context) {
  if (condition.empty()) return view;
  Condition c = parseCondition(view, condition, context);
  // A condition on a column the view lacks meets no row: the missing column
  // reads as 0 in every row, so a key of 1 selects none.
  if (c.type == 0) return view.select(mkfile::Row().setInt(c.column, 1));
  // Integer equality selects the rows equal to a key row holding only that column.
  if (c.type == 'I') return view.select(mkfile::Row().setInt(c.column, c.integer));
  if (c.type == 'S') return store::selectByText(view, c.column, c.text, context.codePage);
  // A B column, or any other type, keeps every row.
  return view;
}

bool openExistingView(mkfile::Storage& database, std::string_view table, mkfile::View& view,
                      const text::CodePage& codePage) {
  int index = store::viewIndex(database, table, codePage);
  if (index < 0) return false;
  // The view is opened under the name stored at that index, not under `table` as written.
  view = database.view(database.viewName(index));
  return true;
}

std::string runQuery(std::string_view queryText, const ScriptContext& context) {
  std::string table = extractBetween(queryText, "from", " ");
  if (table.empty()) return std::string(answer::kFalse);
  std::string fields = extractBetween(queryText, "select", "from");
  if (!fields.empty()) {
    // Parentheses around the fields are dropped: "select (a, b) from" gives "a, b".
    std::string inner = extractBetween(fields, "(", ")");
    if (!inner.empty()) fields = inner;
  }
  std::string condition = extractBetween(queryText, "where", "");
  std::vector<std::string> names = splitFieldNames(fields);
  if (names.empty()) return std::string(answer::kFalse);

  mkfile::Storage* database = nullptr;
  if (!context.registry.resolveTableName(table, database)) return std::string(answer::kFalse);
  mkfile::View view;
  if (!openExistingView(*database, table, view, context.codePage)) {
    context.ui.showMessage(context.codePage.utf8ToAnsi(message::kTableMissingBefore) + table +
                           context.codePage.utf8ToAnsi(message::kTableMissingAfter));
    return std::string(answer::kFalse);
  }
  mkfile::View rows = filterByCondition(view, condition, context);
  int n = rows.size();
  // No matching rows answer JSON null, written as "null\n", not an empty array.
  if (n == 0) return writeStyledJson(Json::Value(), context.codePage);
  size_t last = queryText.find("last(");
  // "last(" past the first byte keeps only the final row: with n = 5, first is 4 and the array
  // holds one object.
  int first = (last != std::string_view::npos && last >= 1) ? n - 1 : 0;

  Json::Value result(Json::arrayValue);
  for (int row = first; row < n; ++row) {
    Json::Value object(Json::objectValue);
    for (const std::string& name : names) {
      char type = store::propertyType(rows, name);
      // Types belong to the view, so a missing field is met on the first row, before any object is
      // appended, and the answer is S_FALSE.
      if (type == 0) {
        context.show(message::kFieldMissing);
        return std::string(answer::kFalse);
      }
      if (type == 'I') {
        object[name] = store::readIntAt(rows, name, row);
      } else {
        std::string text = store::readTextAt(rows, name, row);
        // Bytes are answered whole, zero bytes included; a text ends at its first zero.
        object[name] = type == 'B' ? text : text.substr(0, text.find('\0'));
      }
    }
    result.append(std::move(object));
  }
  return writeStyledJson(result, context.codePage);
}

std::string sqlQuery(const Json::Value& request, const ScriptContext& context) {
  // An absent or null "querystr" reads as empty text; a number, array or object throws
  // RequestError.
  return runQuery(memberText(request, "querystr"), context);
}

}  // namespace vistrel::script
