// What every script call shares: its answer words, reading request members, and RequestError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <json/value.h>

namespace vistrel::text {
class CodePage;
}

namespace vistrel::script {

// Answer words and texts every call shares.
namespace answer {
inline constexpr std::string_view kOk = "S_OK";
inline constexpr std::string_view kFalse = "S_FALSE";
inline constexpr std::string_view kAccepted = "OK";
inline constexpr std::string_view kFail = "Fail";
inline constexpr std::string_view kCannotHandle = "The posted data can NOT be handled";
}  // namespace answer

// A request that cannot be carried out as posted: a member of the wrong JSON
// kind, a text where an integer is needed. Its message says which member and
// what was expected, and becomes the answer; nothing has been changed.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Got N posted bytes": the answer for a body that cannot be dispatched.
std::string receiptText(size_t bodyBytes);

// A member as text: null is empty, true and false are "true" and "false";
// a number, array or object throws RequestError.
std::string memberText(const Json::Value& request, const char* name);
// A member as a 32-bit integer: null is 0, a real is truncated toward zero,
// true and false are 1 and 0; a text, array, object or out-of-range number
// throws RequestError.
int32_t memberInt(const Json::Value& request, const char* name);

// A signed decimal integer text, as a condition value or an id; throws
// RequestError naming `what` otherwise.
int32_t integerFromText(std::string_view text, const std::string& what);

// Every string and member name of a parsed UTF-8 document, converted to the
// runtime code page. Converting after parsing keeps a double-byte character
// whose second byte is a backslash from being read as an escape.
Json::Value toCodePage(Json::Value utf8, const text::CodePage& codePage);

}  // namespace vistrel::script
