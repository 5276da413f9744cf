// Addresses of the loopback media server. The browser's media stack reads
// only http(s), file, blob and data URLs, so stored sounds and videos are
// served to it over HTTP on 127.0.0.1; a per-process token in every URL keeps
// other programs and other web pages on the machine from reading them.
//
//   mem://vistrel/NAMESPACE/FILE  ->  http://127.0.0.1:PORT/TOKEN/NAMESPACE/FILE
//
// (the table form "mydata/DATABASE/TABLE/FILE", and the same URLs at a
// document's own host, protocol/document_origin.h, map the same way).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_answer.h"

namespace vistrel::protocol {

inline constexpr std::size_t kAccessTokenBytes = 16;
using AccessTokenBytes = std::array<unsigned char, kAccessTokenBytes>;

// The token as it appears in URLs: 32 lower-case hex digits.
std::string accessTokenText(const AccessTokenBytes& bytes);
// A token from the system's random source; nothing when it cannot give one
// (the server then does not start).
std::optional<std::string> newAccessToken();

// "http://127.0.0.1:PORT/TOKEN/": what replaces "mem://vistrel/".
std::string mediaBaseUrl(std::uint16_t port, std::string_view token);

// What the server does with one request.
struct MediaRequestVerdict {
  int status = 0;      // 200: serve memUrl; anything else: refuse with it
  std::string memUrl;  // the mem: URL the path maps to (percent escapes kept)
};

// GET and HEAD of "/TOKEN/REST" map to "mem://vistrel/REST"; another method
// is refused with 405, a path without the token with 403, and a request for
// nothing after the token with 404.
MediaRequestVerdict judgeMediaRequest(std::string_view method, std::string_view path, std::string_view token);

// The user script injected into every page. On mem: pages it rewrites mem:
// URLs (relative ones included) given to <audio>, <video> and <source>, as
// attribute, property or `new Audio(url)`, to `baseUrl`.
std::string mediaMappingScript(std::string_view baseUrl);

// The stored bytes a mem: URL (UTF-8) names, in place, found as a page load
// finds them.
using StoredFileFinder = std::function<std::optional<std::string_view>(std::string_view memUrl)>;

// What the loopback media server serves: the files of mem: URLs, under a
// token made when this object is.
class LoopbackMedia final : public platform::MediaFiles {
 public:
  explicit LoopbackMedia(StoredFileFinder finder, std::optional<std::string> token = newAccessToken())
      : finder_(std::move(finder)), token_(std::move(token)) {}

  platform::ResponseHead head(std::string_view method, std::string_view path,
                              std::optional<std::string_view> range) override;
  std::string_view refusalBody() const override;
  std::optional<std::string_view> bytes(std::string_view path) override;
  std::string pageScript(std::uint16_t port) override;

 private:
  StoredFileFinder finder_;
  std::optional<std::string> token_;
};

}  // namespace vistrel::protocol
