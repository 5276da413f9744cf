// The script calls that change rows, their answers, and the row lookup they share.
#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

#include "mkfile/mkfile.h"
#include "script/query.h"

namespace vistrel::script {

namespace answer {
inline constexpr std::string_view kInsertFail = "insert fail";
inline constexpr std::string_view kUpdateFail = "update fail";
inline constexpr std::string_view kDeleteFail = "delete fail";
inline constexpr std::string_view kUpdateEmpty = "Can not update to empty view";
inline constexpr std::string_view kDeleteEmpty = "can not delete from empty view";
inline constexpr std::string_view kNoRecord = "Not find any records by the Query";
inline constexpr std::string_view kUpdated = "updated successfully";
inline constexpr std::string_view kDeleted = "delete successfully";
}  // namespace answer

// The first row that meets "column=value", or -1 (also for an empty
// condition, or a column that is neither I nor S or that the view lacks).
// A quoted value is read as filterByCondition reads it.
int findConditionRow(const mkfile::View& view, std::string_view condition, const ScriptContext& context);
// Hands out the table's next automatic id from sys_view into `row` of the
// table; -1 when the database declares none for it.
int nextAutoId(mkfile::Storage& database, std::string_view table, mkfile::View& view, int row,
               const ScriptContext& context);

// The three calls that change rows. Every member value is checked against its
// column before anything changes, so a request that fails changes nothing.
std::string sqlInsert(const Json::Value& request, const ScriptContext& context);
std::string sqlUpdate(const Json::Value& request, const ScriptContext& context);
std::string sqlDelete(const Json::Value& request, const ScriptContext& context);

}  // namespace vistrel::script
