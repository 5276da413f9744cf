// Addresses of the loopback media server. The browser's media stack reads
// only http(s), file, blob and data URLs, so stored sounds and videos are
// served to it over HTTP on 127.0.0.1; a random token in every URL keeps
// other programs and other web pages on the machine from reading them.
//
//   mem://vistrel/NAMESPACE/FILE  ->  http://127.0.0.1:PORT/TOKEN/NAMESPACE/FILE
//
// (the table form "mydata/DATABASE/TABLE/FILE", and the same URLs at a
// document's own host, protocol/document_origin.h, map the same way).
//
// A page can read the token its script was given, so each token opens only
// what the pages that get it may read anyway: the application's token the
// namespaces that are not documents', each document's token its own
// namespace alone. Only media is served (audio, video, text tracks), never
// as something a browser would run. To the origin of the pages a token is
// given to, and to no other, the server answers CORS: their stored media is
// theirs as a web server's own media is its pages' (drawn to a canvas, fed
// to Web Audio).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// GET, HEAD and OPTIONS (a CORS preflight) of "/TOKEN/REST" map to
// "mem://vistrel/REST"; another method is refused with 405, a path without
// the token with 403, and a request for nothing after the token with 404.
MediaRequestVerdict judgeMediaRequest(std::string_view method, std::string_view path, std::string_view token);

// Whether a stored file of this name is served: audio, video and text tracks.
bool isMediaName(std::string_view urlOrName);

// The user script injected into the pages of one host. On mem: pages it
// rewrites mem: URLs (relative ones included) given to <audio>, <video> and
// <source>, as attribute, property or `new Audio(url)`, to `baseUrl`, and
// loads the media elements it sends there with CORS (crossOrigin
// "anonymous") unless the page chose a mode itself.
std::string mediaMappingScript(std::string_view baseUrl);

// The stored bytes a mem: URL (UTF-8) names, in place, found as a page load
// finds them.
using StoredFileFinder = std::function<std::optional<std::string_view>(std::string_view memUrl)>;
// Whether a mem: URL at the application's host (UTF-8) lies in the namespace
// of a datafile opened as a document.
using DocumentTest = std::function<bool(std::string_view memUrl)>;
using TokenSource = std::function<std::optional<std::string>()>;

// What the loopback media server serves: the media files of mem: URLs, each
// under the token of the host whose pages may read it. Tokens are made as
// the pages of their host first ask for their script.
class LoopbackMedia final : public platform::MediaFiles {
 public:
  LoopbackMedia(StoredFileFinder finder, DocumentTest isDocument, TokenSource newToken = newAccessToken)
      : finder_(std::move(finder)), isDocument_(std::move(isDocument)), newToken_(std::move(newToken)) {}

  platform::ResponseHead head(std::string_view method, std::string_view path, std::optional<std::string_view> range,
                              std::optional<std::string_view> origin) override;
  std::string_view refusalBody() const override;
  std::optional<std::string_view> bytes(std::string_view path) override;
  std::optional<platform::MediaPageScript> pageScript(std::uint16_t port, std::string_view pageUrl) override;

 private:
  // The pages a token is given to, "mem://HOST/", and the token.
  struct Scope {
    std::string pagePrefix;
    std::string token;
  };
  // The scope of the page's host: the application's or a document's own;
  // nothing for a page that gets no token.
  std::optional<std::string> pagePrefixOf(std::string_view pageUrl) const;
  struct Judgement {
    MediaRequestVerdict verdict;
    const Scope* scope = nullptr;  // whose token opened it, when served
  };
  // The mem: URL a request is served from, or the status that refuses it.
  Judgement judge(std::string_view method, std::string_view path) const;
  bool mayRead(const Scope& scope, std::string_view memUrl) const;

  StoredFileFinder finder_;
  DocumentTest isDocument_;
  TokenSource newToken_;
  std::vector<Scope> scopes_;
};

}  // namespace vistrel::protocol
