// Range resolution and the status and headers of stored-file answers.
#include "protocol/response_head.h"

#include <charconv>

#include "protocol/content_type.h"
#include "text/codepage.h"

namespace vistrel::protocol {

namespace {

// Whole decimal digits only: no sign, no blanks, no overflow.
std::optional<std::uint64_t> readNumber(std::string_view digits) {
  // from_chars into an unsigned type takes no sign; it sets an error on overflow, and the end
  // check rejects trailing bytes such as "12x".
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Turns an inclusive span into a start and a length: first 10 and last 19 give 10 bytes.
ByteRange part(std::uint64_t first, std::uint64_t last) { return {ByteRange::Kind::Part, first, last - first + 1}; }

}  // namespace

// Only a single "bytes=" range is honoured. A header that is absent, malformed, holds several
// ranges or has last below first falls back to the whole body. Only a start at or past the size, a
// zero suffix, or any suffix of an empty body is Unsatisfiable.
ByteRange resolveRange(std::optional<std::string_view> rangeHeader, std::uint64_t size) {
  const ByteRange whole{ByteRange::Kind::Whole, 0, size};
  const ByteRange unsatisfiable{ByteRange::Kind::Unsatisfiable, 0, 0};
  if (!rangeHeader) return whole;
  std::string_view rangeSet = text::trimBlanks(*rangeHeader);
  constexpr std::string_view kUnit = "bytes=";
  if (rangeSet.size() < kUnit.size()) return whole;
  for (size_t i = 0; i < kUnit.size(); ++i)
    if ((rangeSet[i] | 0x20) != kUnit[i]) return whole;  // letters in any case; '=' has the bit
  rangeSet = text::trimBlanks(rangeSet.substr(kUnit.size()));
  if (rangeSet.find(',') != std::string_view::npos) return whole;
  size_t dash = rangeSet.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view firstText = text::trimBlanks(rangeSet.substr(0, dash));
  std::string_view lastText = text::trimBlanks(rangeSet.substr(dash + 1));

  if (firstText.empty()) {  // a suffix: the last N bytes
    auto count = readNumber(lastText);
    if (!count) return whole;
    if (*count == 0 || size == 0) return unsatisfiable;
    // With size 100, "bytes=-30" gives 70..99 (30 bytes), and "bytes=-500" is clamped to the whole
    // 0..99.
    return part(*count >= size ? 0 : size - *count, size - 1);
  }
  auto first = readNumber(firstText);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!lastText.empty()) {
    last = readNumber(lastText);
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return unsatisfiable;
  // An open or overlong end is clamped to the last byte: with size 100, "bytes=50-" and
  // "bytes=50-200" both give 50..99.
  return part(*first, last && *last < size ? *last : size - 1);
}

// Accept-Ranges is sent on every answer. An unsatisfiable range gets no Content-Type and an empty
// body. A whole answer keeps the default status. bodyOffset and bodyLength pick the slice of the
// stored bytes to send.
ResponseHead storedFileHead(std::string_view name, std::uint64_t size, std::optional<std::string_view> rangeHeader) {
  ResponseHead head;
  head.headers.emplace_back("Accept-Ranges", "bytes");
  ByteRange range = resolveRange(rangeHeader, size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    head.status = kStatusRangeNotSatisfiable;
    head.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    head.headers.emplace_back("Content-Length", "0");
    return head;
  }
  head.headers.emplace_back("Content-Type", std::string(contentTypeForName(name)));
  if (range.kind == ByteRange::Kind::Part) {
    head.status = kStatusPartialContent;
    head.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                   std::to_string(range.first + range.length - 1) + "/" +
                                                   std::to_string(size));
  }
  head.headers.emplace_back("Content-Length", std::to_string(range.length));
  head.bodyOffset = range.first;
  head.bodyLength = range.length;
  return head;
}

// A script call gets only a type and a length over all its bytes, with no range handling. A page
// load goes through storedFileHead, which takes the request URL as the name its content type is
// chosen from.
platform::WebAnswer answerMemRequest(const platform::WebRequest& request, bool scriptCall,
                                     std::optional<std::string> handled) {
  platform::WebAnswer answer;
  if (!handled) {
    // Whatever the user had to be told has been shown; the page gets a 404
    // it can handle instead of a failed load.
    answer.head = refusalHead();
    answer.bytes = kNotFoundBody;
    return answer;
  }
  answer.bytes = std::move(*handled);
  if (scriptCall) {
    answer.head.headers = {{"Content-Type", std::string(memAnswerType(request.url, true))},
                           {"Content-Length", std::to_string(answer.bytes.size())}};
    answer.head.bodyLength = answer.bytes.size();
  } else {
    answer.head = storedFileHead(request.url, answer.bytes.size(), request.range);
  }
  return answer;
}

// The not-found body is the same for every status passed in, so its length header and bodyLength
// always match it.
ResponseHead refusalHead(int status) {
  ResponseHead head;
  head.status = status;
  head.headers.emplace_back("Content-Type", std::string(kNotFoundType));
  head.headers.emplace_back("Content-Length", std::to_string(kNotFoundBody.size()));
  head.bodyLength = kNotFoundBody.size();
  return head;
}

}  // namespace vistrel::protocol
