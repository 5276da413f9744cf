// The script calls on whole datafiles: open, save, close, and storing a disk file.
#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

#include "script/script_context.h"

namespace vistrel::script {

namespace message {
inline constexpr std::string_view kCannotAssignDatabase = "can not assgin the database";
}  // namespace message

// The calls that open, save and close datafiles and store disk files in them.
std::string dataLoaddb(const Json::Value& request, const ScriptContext& context);
std::string dataClosedb(const Json::Value& request, const ScriptContext& context);
std::string dataSavedb(const Json::Value& request, const ScriptContext& context);
std::string dataAddfile(const Json::Value& request, const ScriptContext& context);

// The name a disk file is stored under: the text after the last "/", "\" or
// ":" of its path, lower-cased.
std::string storedFileName(std::string_view path, const text::CodePage& codePage);

}  // namespace vistrel::script
