// The script calls on the host program and their messages.
#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

#include "script/script_context.h"

namespace vistrel::script {

// Messages of the host calls, as UTF-8; shown in the runtime code page.
namespace message {
inline constexpr std::string_view kSourceMissing = "未发现文件 ";
inline constexpr std::string_view kSameSourceAndDestination = "源文件和目标文件不能相同";
}  // namespace message

// The calls on the host program: its window, its folder, copying a file and
// building a standalone executable. Each reads its members as texts in the
// runtime code page and answers one text.

// "0": applications carry no identifier the runtime hands out.
std::string sysutilAppid(const Json::Value& request, const ScriptContext& context);
// Copies "source" to "dest" (asked for with a save dialog when empty);
// answers the destination, or "S_FALSE" when nothing was copied. The
// destination is replaced only by a complete copy.
std::string sysutilCopyfile(const Json::Value& request, const ScriptContext& context);
// Asks the main window to close once the answer is back; "OK".
std::string sysutilAppexit(const Json::Value& request, const ScriptContext& context);
// The program file's folder, with its final "/".
std::string sysutilApppath(const Json::Value& request, const ScriptContext& context);
// Maximised becomes normal and normal maximised; a minimised window stays. "OK".
std::string sysutilAppscreen(const Json::Value& request, const ScriptContext& context);
// Sets the caption to "caption"; "OK".
std::string sysutilAppcaption(const Json::Value& request, const ScriptContext& context);
// The main window's caption.
std::string sysutilGetCaption(const Json::Value& request, const ScriptContext& context);
// Builds a standalone executable from the datafiles listed in "vistrels";
// the user learns the outcome from a message, the page gets empty text.
std::string sysutilAppoutput(const Json::Value& request, const ScriptContext& context);

}  // namespace vistrel::script
