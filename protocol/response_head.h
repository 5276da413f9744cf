// What a stored file is answered with, as a web server would: the status, the
// headers and which of its bytes go out. Both the mem: scheme and the loopback
// media server answer from these rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_answer.h"

namespace vistrel::protocol {

inline constexpr int kStatusOk = 200;
inline constexpr int kStatusPartialContent = 206;
inline constexpr int kStatusForbidden = 403;
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusMethodNotAllowed = 405;
inline constexpr int kStatusRangeNotSatisfiable = 416;

// The body of every refused or not-found answer.
inline constexpr std::string_view kNotFoundBody = "404 Not Found\n";
inline constexpr std::string_view kNotFoundType = "text/plain; charset=utf-8";

// The bytes a Range header asks for, against a file of `size` bytes.
struct ByteRange {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// One range of the forms "bytes=N-M", "bytes=N-" and "bytes=-N" (a suffix).
// No header, another unit, several ranges or a malformed one mean the whole
// file, as servers ignore a Range they do not serve. A last position past the
// end is cut to the end; a first position at or past the end, or an empty
// suffix, cannot be satisfied.
ByteRange resolveRange(std::optional<std::string_view> rangeHeader, std::uint64_t size);

using platform::ResponseHead;

// The answer to a page load of the stored file `name` of `size` bytes: 200
// with Content-Type and Content-Length, 206 with Content-Range for a range,
// 416 for one that cannot be satisfied. Every answer says it serves ranges.
ResponseHead storedFileHead(std::string_view name, std::uint64_t size, std::optional<std::string_view> rangeHeader);

// A refusal with kNotFoundBody as its body (404 unless another status is
// given).
ResponseHead refusalHead(int status = kStatusNotFound);

// The answer to a mem: request, given what the request handler made of it
// (nothing when it declined): a script call's text, a stored file (or the
// asked range of it), or a 404 for a page that is not there. The request's
// body may have gone on to the handler already: `scriptCall` says whether it
// had one.
platform::WebAnswer answerMemRequest(const platform::WebRequest& request, bool scriptCall,
                                     std::optional<std::string> handled);

}  // namespace vistrel::protocol
