// The table of script calls and the dispatching of a posted body to one of them.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <json/value.h>

namespace vistrel::text {
class CodePage;
}

namespace vistrel::script {

// One script call: its name as pages write it in "function", and its handler,
// which takes the parsed request (texts in the runtime code page) and answers.
// A call without a handler is known but not served: it answers the receipt text.
struct Call {
  std::string_view name;
  std::function<std::string(const Json::Value& request)> handler;
};

// Answers one posted body (UTF-8 JSON): the handler's answer when "function"
// names a call (first match in `calls`, compared exactly), the receipt text
// for a body that is not JSON or names no known call, and "The posted data
// can NOT be handled" when it has no "function". A request a handler cannot
// carry out as posted answers "Error: " and what was wrong. The body is let go
// of once it is parsed, before the call runs.
std::string processPostedData(std::string body, std::span<const Call> calls, const text::CodePage& codePage);

}  // namespace vistrel::script
