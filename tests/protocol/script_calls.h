// Script calls posted to the mem: handler, and the request handler that
// answers them, shared by the handler's own tests and those that run it
// behind a browser's URL layer: every layer must deliver each body to the
// handler and each answer back byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vistrel::protocol::testing {

struct ScriptCall {
  const char* name;
  std::string url;
  std::string body;
};

inline constexpr std::string_view kCallUrl = "mem://vistrel/default/call";

// A JSON call of exactly `size` bytes whose text holds zero bytes and
// Chinese characters, so a body cut at a zero, re-encoded or cut at a power
// of two shows.
inline std::string largeCall(std::size_t size) {
  const std::string head = R"({"function":"file_write","text":")";
  const std::string tail = R"("})";
  const std::string piece = std::string("\xE4\xB8\xAD\xE6\x96\x87", 6) + std::string(1, '\0') + "0123456789";
  std::string body = head;
  while (body.size() + piece.size() + tail.size() <= size) body += piece;
  body.append(size - body.size() - tail.size(), 'x');
  return body + tail;
}

inline std::vector<ScriptCall> scriptCalls() {
  return {
      {"a query", std::string(kCallUrl), R"({"function":"sql_query","sql":"select * from a.b"})"},
      {"Chinese text", std::string(kCallUrl), "{\"function\":\"msgbox\",\"text\":\"\xE4\xB8\xAD\xE6\x96\x87\"}"},
      {"zero bytes only", std::string(kCallUrl), std::string(16, '\0')},
      {"1 MiB with zero bytes", std::string(kCallUrl), largeCall(1 << 20)},
      {"a call from a non-ASCII page", "mem://vistrel/default/\xE4\xB8\xAD\xE6\x96\x87/call", R"({"function":"ping"})"},
  };
}

// The answer the handler gives a call: the body's length, a colon and the
// body itself.
inline std::string callAnswer(std::string_view body) { return std::to_string(body.size()) + ":" + std::string(body); }

}  // namespace vistrel::protocol::testing
