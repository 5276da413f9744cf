// The script call that makes a table or adds the columns it lacks.
#pragma once

#include <string>

#include <json/value.h>

#include "script/script_context.h"

namespace vistrel::script {

// "sql_create": makes the table "from" (NS.TABLE) with the columns of
// "description" ("name:TYPE,..."), or adds to an existing table the columns
// it lacks. A column is never dropped and never changes its type: a
// description that would change one answers "Error: " and changes nothing.
// Answers "OK".
std::string sqlCreate(const Json::Value& request, const ScriptContext& context);

}  // namespace vistrel::script
