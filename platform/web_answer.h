// What the browser adapters ask the core and what they get back: requests of
// the mem: scheme and of the loopback media server, answered as a web server
// would (status, headers, a window of bytes). The core makes every decision;
// the adapters only hand it to WebKit or libsoup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vistrel::platform {

struct ResponseHead {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t bodyOffset = 0;  // the body is this window of the answer's bytes
  std::uint64_t bodyLength = 0;
};

// One request of the mem: scheme. `url` is UTF-8 as the browser gives it;
// `body` is what was posted (a script call), empty for a page load.
struct WebRequest {
  std::string url;
  std::string body;
  std::optional<std::string> range;  // the Range header
  // Where it comes from: its Origin and Referer headers, when sent, and the
  // URI of the page its view shows (all UTF-8).
  std::optional<std::string> origin, referer, page;
  // Asked for as the page of a frame or window, not fetched by a page.
  bool navigation = false;
};

struct WebAnswer {
  ResponseHead head;
  std::string bytes;
};

// The script that sends the media of one host's pages to the media server.
struct MediaPageScript {
  std::string pagePattern;  // the pages it is injected into: "mem://HOST/*"
  std::string source;
};

// What the loopback media server serves. Paths are as requested (percent
// escapes kept); called on the main thread.
class MediaFiles {
 public:
  virtual ~MediaFiles() = default;
  // The answer's head for one request (its Range and Origin headers, when
  // sent); a status other than 200, 204 and 206 is a refusal whose body is
  // refusalBody().
  virtual ResponseHead head(std::string_view method, std::string_view path, std::optional<std::string_view> range,
                            std::optional<std::string_view> origin) = 0;
  virtual std::string_view refusalBody() const = 0;
  // The bytes of the file the path names, in place, for the chunk about to be
  // sent: valid until the main loop runs again. Nothing once it is gone.
  virtual std::optional<std::string_view> bytes(std::string_view path) = 0;
  // The script the pages at the host of `pageUrl` (UTF-8) get, once the
  // server listens on `port`; nothing when they get none.
  virtual std::optional<MediaPageScript> pageScript(std::uint16_t port, std::string_view pageUrl) = 0;
};

}  // namespace vistrel::platform
