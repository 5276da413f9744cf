// Reading the members of a request as the calls need them, and the answers they share.
#include "script/request.h"

#include <charconv>
#include <cmath>

#include "text/codepage.h"

namespace vistrel::script {

namespace {

const char* kindName(const Json::Value& v) {
  switch (v.type()) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return "a number";
    case Json::stringValue:
      return "a string";
    case Json::booleanValue:
      return "a boolean";
    case Json::arrayValue:
      return "an array";
    default:
      return "an object";
  }
}

// Never returns, which lets memberText and memberInt end on this call without a return value.
[[noreturn]] void wrongKind(const char* name, const Json::Value& v, const char* expected) {
  throw RequestError(std::string("member \"") + name + "\" must be " + expected + ", not " + kindName(v));
}

const Json::Value& member(const Json::Value& request, const char* name) {
  static const Json::Value null;
  // A request that is not an object answers every member with one shared null, so its members read
  // as absent: empty text or 0.
  return request.isObject() ? request[name] : null;
}

}  // namespace

std::string receiptText(size_t bodyBytes) { return "Got " + std::to_string(bodyBytes) + " posted bytes"; }

std::string memberText(const Json::Value& request, const char* name) {
  const Json::Value& v = member(request, name);
  if (v.isNull()) return {};
  if (v.isString()) return v.asString();
  if (v.isBool()) return v.asBool() ? "true" : "false";
  wrongKind(name, v, "text");
}

int32_t memberInt(const Json::Value& request, const char* name) {
  const Json::Value& v = member(request, name);
  if (v.isNull()) return 0;
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isInt()) return v.asInt();
  // jsoncpp's isDouble holds for every number, so a large unsigned integer lands here too: 2.9
  // gives 2, -2.9 gives -2, and 3000000000 fails the range test and throws below, as does NaN.
  if (v.isDouble() && std::trunc(v.asDouble()) >= INT32_MIN && std::trunc(v.asDouble()) <= INT32_MAX)
    return static_cast<int32_t>(std::trunc(v.asDouble()));
  if (v.isNumeric()) throw RequestError(std::string("member \"") + name + "\" is outside the 32-bit integer range");
  wrongKind(name, v, "an integer");
}

int32_t integerFromText(std::string_view text, const std::string& what) {
  int32_t value = 0;
  std::string_view digits = text;
  // std::from_chars refuses a leading '+', so one is stripped: "+42" reads 42, while "+" alone and
  // "+-5" keep it and throw.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Empty text, trailing bytes such as "12a" and values beyond int32_t, which from_chars reports
  // as out of range, all throw.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw RequestError(what + " must be an integer, not \"" + std::string(text) + "\"");
  return value;
}

Json::Value toCodePage(Json::Value utf8, const text::CodePage& codePage) {
  if (codePage.isUtf8()) return utf8;
  // Each part is moved into its own call and converted there, so a large
  // text is held at most twice: as UTF-8 and converted, then converted and
  // in the new value.
  switch (utf8.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      utf8.getString(&begin, &end);
      // A large ASCII text stays as it is.
      if (text::isAscii(std::string_view(begin, end - begin))) return utf8;
      std::string converted = codePage.utf8ToAnsi(std::string_view(begin, end - begin));
      // Resetting utf8 here frees the UTF-8 text before the converted copy becomes a value.
      utf8 = Json::Value();
      return Json::Value(converted);
    }
    case Json::arrayValue: {
      Json::Value out(Json::arrayValue);
      // Items are moved out of the source array, so each element is released as it is converted.
      for (auto& item : utf8) out.append(toCodePage(std::move(item), codePage));
      return out;
    }
    case Json::objectValue: {
      Json::Value out(Json::objectValue);
      for (auto it = utf8.begin(); it != utf8.end(); ++it)
        out[codePage.utf8ToAnsi(it.name())] = toCodePage(std::move(*it), codePage);
      return out;
    }
    default:
      // Numbers, booleans and null hold no text and pass through unchanged.
      return utf8;
  }
}

}  // namespace vistrel::script
