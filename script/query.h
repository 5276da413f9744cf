// The query behind sql_query: its conditions, its messages and its answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <json/value.h>

#include "mkfile/mkfile.h"
#include "script/script_context.h"

namespace vistrel::script {

namespace message {
inline constexpr std::string_view kUndefinedInteger =
    "Find one runtime error, can not convert 'undefined' to integer.\r\nPlease check your javascript code.";
inline constexpr std::string_view kTableMissingBefore = "系统错误，未能发现数据表 ";
inline constexpr std::string_view kTableMissingAfter = ".\r\n请检查你的代码或指定正确的数据库.";
inline constexpr std::string_view kFieldMissing = "没有发现字段";
}  // namespace message

// One equality "column=value", both sides trimmed.
struct Condition {
  std::string column;
  char type = 0;  // the column's type; 0 when the view has no such column
  int32_t integer = 0;
  std::string text;
};

// The value without the single or double quotes around it, when it has the
// same one at both ends; else the value as it is. A quoted condition value is
// compared without its quotes only when nothing matches it as written.
std::string_view withoutQuotes(std::string_view value);

// Splits a condition and looks up its column. An integer column's value must
// be an integer text ("undefined" reads as 0 after a message); anything else
// throws RequestError.
Condition parseCondition(const mkfile::View& view, std::string_view condition, const ScriptContext& context);
// The rows that meet the condition: all rows for an empty condition or one on
// a column that is neither I nor S; none for a column the view lacks.
// An integer column's value may be quoted.
mkfile::View filterByCondition(const mkfile::View& view, std::string_view condition, const ScriptContext& context);
// The view of that name, when the database has it.
bool openExistingView(mkfile::Storage& database, std::string_view table, mkfile::View& view,
                      const text::CodePage& codePage);

// "select FIELDS from NS.TABLE where COLUMN=VALUE" as JSON rows, "null\n" for
// no rows, or "S_FALSE". FIELDS "*" is every column but subviews.
std::string runQuery(std::string_view queryText, const ScriptContext& context);
// The "sql_query" call: runQuery of the member "querystr".
std::string sqlQuery(const Json::Value& request, const ScriptContext& context);

}  // namespace vistrel::script
