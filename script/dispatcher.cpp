// Dispatching a posted request body to the script call its "function" names.
#include "script/dispatcher.h"

#include <algorithm>

#include "mkfile/mkfile.h"
#include "script/json_text.h"
#include "script/request.h"

namespace vistrel::script {

std::string processPostedData(std::string body, std::span<const Call> calls, const text::CodePage& codePage) {
  std::string receipt = receiptText(body.size());
  body.resize(std::min(body.find('\0'), body.size()));
  // The body goes into the parsed request: a large member is not held twice
  // while the call runs.
  std::optional<Json::Value> parsed = parseRequestBody(std::move(body));
  if (!parsed) return receipt;
  // A root that is not an object has no "function" to read.
  if (!parsed->isObject() || !parsed->isMember("function") || (*parsed)["function"].isNull())
    return std::string(answer::kCannotHandle);
  try {
    Json::Value request = toCodePage(std::move(*parsed), codePage);  // not a copy of a large body
    std::string name = memberText(request, "function");
    for (const Call& call : calls)
      if (call.name == name) return call.handler ? call.handler(request) : receipt;
    return receipt;
  } catch (const RequestError& e) {
    return std::string("Error: ") + e.what();
  } catch (const mkfile::Error& e) {
    return std::string("Error: ") + e.what();
  }
}

}  // namespace vistrel::script
