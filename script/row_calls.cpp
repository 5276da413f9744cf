// The script calls that insert, update and delete rows, with the automatic ids of sys_view.
#include "script/row_calls.h"

#include <algorithm>
#include <set>
#include <vector>

#include "protocol/mem_url.h"
#include "script/request.h"
#include "store/database_registry.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace vistrel::script {

using protocol::extractBetween;

namespace {

// One member of a request, converted for its column before anything changes.
struct ColumnValue {
  std::string column;
  char type;
  int32_t integer = 0;
  std::string text;
};

// The request's column values in ascending byte order of their names (the
// order jsoncpp keeps members in), skipping the call's own members and
// members that name no I, S or B column of the view. Throws RequestError for
// a text with a zero byte meant for an S column.
std::vector<ColumnValue> columnValues(const Json::Value& request, const mkfile::View& view,
                                      const std::set<std::string>& ownMembers) {
  std::vector<ColumnValue> values;
  for (const std::string& name : request.getMemberNames()) {
    if (ownMembers.count(name)) continue;
    char type = store::propertyType(view, name);
    if (type == 'I')
      values.push_back({name, type, memberInt(request, name.c_str()), {}});
    else if (type == 'S' || type == 'B')
      values.push_back({name, type, 0, memberText(request, name.c_str())});
    // A stored text ends at its first zero byte: refuse rather than cut it.
    if (type == 'S' && values.back().text.find('\0') != std::string::npos)
      throw RequestError("member \"" + name + "\" holds a zero byte, which a text value cannot store");
  }
  return values;
}

// Bytes are handed over rather than copied: a large member is held once here.
void writeValues(mkfile::View& view, int row, std::vector<ColumnValue> values) {
  for (ColumnValue& v : values) {
    if (v.type == 'I')
      store::writeInt(view, v.column, row, v.integer);
    else if (v.type == 'S')
      store::writeText(view, v.column, row, v.text);
    else
      view.adoptBytes(row, v.column, std::move(v.text));
  }
}

// The table by name; a table the database lacks is added empty, without
// columns, and is saved with the database.
mkfile::View openTable(mkfile::Storage& database, const std::string& table, const text::CodePage& codePage) {
  if (!store::hasView(database, table, codePage)) return database.getAs(table + "[]");
  return database.view(table);
}

// Where "pos" puts a new row among n: "top", "end", an index (kept within
// 0..n), or "where column=value" (just after the first match, else the end).
int insertPosition(const mkfile::View& view, const std::string& pos, const ScriptContext& context) {
  int n = view.size();
  if (pos == "top") return 0;
  if (pos == "end") return n;
  if (pos.find("where") == std::string::npos) return std::clamp(integerFromText(pos, "member \"pos\""), 0, n);
  std::string name = extractBetween(pos, "where", "=");
  std::string value = extractBetween(pos, "=", "");
  int k = -1;
  char type = store::propertyType(view, name);
  if (type == 'I')
    k = store::findRowByInt(view, name, integerFromText(value, "the value in member \"pos\""));
  else if (type == 'S')
    k = store::findRowByText(view, name, value, context.codePage);
  return k >= 0 ? k + 1 : n;
}

}  // namespace

int findConditionRow(const mkfile::View& view, std::string_view condition, const ScriptContext& context) {
  if (condition.empty()) return -1;
  Condition c = parseCondition(view, condition, context);
  if (c.type == 'I') return store::findRowByInt(view, c.column, c.integer);
  if (c.type == 'S') return store::findRowByText(view, c.column, c.text, context.codePage);
  return -1;
}

int nextAutoId(mkfile::Storage& database, std::string_view table, mkfile::View& view, int row,
               const ScriptContext& context) {
  if (!store::hasView(database, "sys_view", context.codePage)) return -1;
  mkfile::View ids = database.view("sys_view");
  int k = store::findRowByText(ids, "viewname", table, context.codePage);
  if (k < 0) return -1;
  int32_t id = store::readIntAt(ids, "aidvalue", k);
  std::string column = store::readTextAt(ids, "aidfield", k);
  column.resize(std::min(column.size(), column.find('\0')));
  store::writeInt(view, column, row, id);
  store::writeInt(ids, "aidvalue", k, id + 1);
  return id;
}

std::string sqlInsert(const Json::Value& request, const ScriptContext& context) {
  std::string table = memberText(request, "from");
  std::string pos = memberText(request, "pos");
  mkfile::Storage* database = nullptr;
  if (!context.registry.resolveTableName(table, database)) return std::string(answer::kInsertFail);
  // Check "pos" and the values first: a request that fails must not even add the table.
  mkfile::View view = database->view(table);
  int at = insertPosition(view, pos, context);
  std::vector<ColumnValue> values = columnValues(request, view, {"from", "pos", "function"});
  view = openTable(*database, table, context.codePage);
  view.insertRows(at);
  int id = nextAutoId(*database, table, view, at, context);
  writeValues(view, at, std::move(values));
  return std::to_string(id);
}

std::string sqlUpdate(const Json::Value& request, const ScriptContext& context) {
  std::string table = memberText(request, "from");
  std::string where = memberText(request, "where");
  mkfile::Storage* database = nullptr;
  if (!context.registry.resolveTableName(table, database)) return std::string(answer::kUpdateFail);
  mkfile::View view = openTable(*database, table, context.codePage);
  if (view.size() == 0) return std::string(answer::kUpdateEmpty);
  int row = findConditionRow(view, where, context);
  if (row < 0) return std::string(answer::kNoRecord);
  writeValues(view, row, columnValues(request, view, {"from", "where", "function"}));
  return std::string(answer::kUpdated);
}

std::string sqlDelete(const Json::Value& request, const ScriptContext& context) {
  std::string table = memberText(request, "from");
  std::string where = memberText(request, "where");
  mkfile::Storage* database = nullptr;
  if (!context.registry.resolveTableName(table, database)) return std::string(answer::kDeleteFail);
  mkfile::View view = openTable(*database, table, context.codePage);
  if (view.size() == 0) return std::string(answer::kDeleteEmpty);
  int row = findConditionRow(view, where, context);
  if (row < 0) return std::string(answer::kNoRecord);
  view.removeRows(row);
  return std::string(answer::kDeleted);
}

}  // namespace vistrel::script
