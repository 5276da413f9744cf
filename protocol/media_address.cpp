// Tokens, URLs and request checks of the loopback media server, and the
// script that sends pages' media there.
#include "protocol/media_address.h"

#include <algorithm>

#include "platform/strong_random.h"
#include "protocol/content_type.h"
#include "protocol/document_origin.h"
#include "protocol/mem_url.h"
#include "protocol/response_head.h"
#include "text/codepage.h"

namespace vistrel::protocol {

namespace {

// Compares every byte whatever the first difference, so the time a refusal
// takes tells nothing about how much of a guessed token was right.
bool sameToken(std::string_view a, std::string_view b) {
  // Only a length mismatch leaves early. Every token made by accessTokenText has the same length,
  // 32 digits.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // XOR of equal bytes is zero, so the OR of every XOR stays zero only when all bytes agree.
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// mediaMappingScript replaces "@BASE@" once, so the placeholder must stay in the script exactly
// once.
constexpr std::string_view kMappingScript = R"JS((() => {
  "use strict";
  if (location.protocol !== "mem:") return;
  const base = "@BASE@";
  // The application's host and the documents' own hosts alike: the path
  // after the host names the file.
  const memPage = /^mem:\/\/[^\/?#]*\//i;
  const toServer = (value) => {
    let absolute;
    try {
      absolute = new URL(String(value), document.baseURI).href;
    } catch (e) {
      return value;
    }
    const page = memPage.exec(absolute);
    if (!page) return value;
    return base + absolute.slice(page[0].length).split("#")[0];
  };
  const isMedia = (node) => node instanceof HTMLMediaElement || node instanceof HTMLSourceElement;
  const setAttribute = Element.prototype.setAttribute;
  // Stored media is the page's own, as a web server's is its pages': loaded
  // with CORS, which the server answers for this origin, it can be drawn to
  // a canvas and heard through Web Audio. A mode the page chose stays; a
  // page of no origin ("null") gets no answer, so it loads as before.
  const shareable = self.origin !== "null";
  const loadShared = (node, url) => {
    if (!shareable || !String(url).startsWith(base)) return;
    const element = node instanceof HTMLSourceElement ? node.parentElement : node;
    if (element instanceof HTMLMediaElement && !element.hasAttribute("crossorigin"))
      setAttribute.call(element, "crossorigin", "anonymous");
  };

  for (const type of [HTMLMediaElement, HTMLSourceElement]) {
    const property = Object.getOwnPropertyDescriptor(type.prototype, "src");
    Object.defineProperty(type.prototype, "src", {
      configurable: true,
      enumerable: property.enumerable,
      get() { return property.get.call(this); },
      set(value) {
        const url = toServer(value);
        loadShared(this, url);
        property.set.call(this, url);
      },
    });
  }
  Element.prototype.setAttribute = function (name, value) {
    if (isMedia(this) && String(name).toLowerCase() === "src") {
      value = toServer(value);
      loadShared(this, value);
    }
    return setAttribute.call(this, name, value);
  };
  const NativeAudio = window.Audio;
  const Audio = function Audio(src) {
    if (!arguments.length || src === undefined) return new NativeAudio();
    // Its load starts once this script has run: the mode set now applies.
    const audio = new NativeAudio(toServer(src));
    loadShared(audio, audio.getAttribute("src"));
    return audio;
  };
  Audio.prototype = NativeAudio.prototype;
  window.Audio = Audio;

  // Markup (the page's own and innerHTML) sets attributes without the setters.
  const rewrite = (element) => {
    const value = element.getAttribute("src");
    if (value === null) return;
    const mapped = toServer(value);
    loadShared(element, mapped);
    if (mapped !== value) setAttribute.call(element, "src", mapped);
  };
  const visit = (node) => {
    if (!(node instanceof Element)) return;
    if (isMedia(node)) rewrite(node);
    for (const inner of node.querySelectorAll("audio[src], video[src], source[src]")) rewrite(inner);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === "attributes") {
        if (isMedia(record.target)) rewrite(record.target);
      } else {
        record.addedNodes.forEach(visit);
      }
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["src"] });
})();
)JS";

}  // namespace

// Each byte gives two digits, high nibble first: 0x3A gives "3a", so 16 bytes give 32 characters.
std::string accessTokenText(const AccessTokenBytes& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::optional<std::string> newAccessToken() {
  AccessTokenBytes bytes{};
  // When the random source fails, the caller gets nothing rather than a token built from the
  // zeroed bytes.
  if (!platform::fillStrongRandom(bytes.data(), bytes.size())) return std::nullopt;
  return accessTokenText(bytes);
}

std::string mediaBaseUrl(std::uint16_t port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(token) + "/";
}

MediaRequestVerdict judgeMediaRequest(std::string_view method, std::string_view path, std::string_view token) {
  // The method is checked before the token, so a wrong method answers 405 even without a token;
  // judge relies on this.
  if (method != "GET" && method != "HEAD" && method != "OPTIONS") return {kStatusMethodNotAllowed, {}};
  // The length check comes before path[token.size() + 1] is read. An empty token refuses every
  // path with 403.
  if (token.empty() || path.size() < token.size() + 2 || path[0] != '/' ||
      !sameToken(path.substr(1, token.size()), token) || path[token.size() + 1] != '/')
    return {kStatusForbidden, {}};
  std::string_view rest = path.substr(token.size() + 2);
  if (rest.empty()) return {kStatusNotFound, {}};
  return {kStatusOk, std::string(kMemUrlPrefix) + std::string(rest)};
}

std::string mediaMappingScript(std::string_view baseUrl) {
  std::string script(kMappingScript);
  constexpr std::string_view kPlaceholder = "@BASE@";
  // baseUrl goes raw into a JavaScript string literal, so it must hold no quote or backslash. A
  // base that mediaBaseUrl builds from a hex token holds none.
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), baseUrl);
  return script;
}

bool isMediaName(std::string_view urlOrName) {
  std::string_view type = contentTypeForName(urlOrName);
  // The same extension table that page loads use decides what is served: "clip.WEBM?x" counts,
  // while html, js or svg names never do. Text tracks are allowed for subtitles.
  return type.starts_with("audio/") || type.starts_with("video/") || type == "text/vtt";
}

std::optional<std::string> LoopbackMedia::pagePrefixOf(std::string_view pageUrl) const {
  // Any letter case of the application's host yields the one exact prefix.
  if (atAppHost(pageUrl)) return std::string(kMemUrlPrefix);
  if (!atDocumentHost(pageUrl)) return std::nullopt;
  std::optional<std::string> appUrl = appHostUrl(pageUrl);
  // Only a host that matches its URL's own namespace, and whose namespace is open as a document,
  // gets a scope.
  if (!appUrl || !isDocument_(*appUrl)) return std::nullopt;
  // Made afresh from the namespace, so that every spelling of the host
  // shares one scope.
  std::optional<std::string> page = documentPageUrl(*appUrl);
  if (!page) return std::nullopt;
  constexpr std::string_view kScheme = "mem://";
  return page->substr(0, page->find('/', kScheme.size()) + 1);
}

bool LoopbackMedia::mayRead(const Scope& scope, std::string_view memUrl) const {
  // The application's scope reads every namespace except those of documents.
  if (scope.pagePrefix == kMemUrlPrefix) return !isDocument_(memUrl);
  if (!isDocument_(memUrl)) return false;
  std::optional<std::string> page = documentPageUrl(memUrl);
  // A document's scope reads only URLs whose document page lies under its own host, which means
  // its own namespace.
  return page && page->starts_with(scope.pagePrefix);
}

LoopbackMedia::Judgement LoopbackMedia::judge(std::string_view method, std::string_view path) const {
  // With an empty token only a bad method escapes the 403, so this returns just the 405 case.
  MediaRequestVerdict verdict = judgeMediaRequest(method, path, "");
  if (verdict.status != kStatusForbidden) return {verdict};
  // Every token is compared in full, whichever matches.
  const Scope* matched = nullptr;
  // There is no break at a match, so the time taken does not depend on which scope's token was
  // right.
  for (const Scope& scope : scopes_) {
    MediaRequestVerdict mine = judgeMediaRequest(method, path, scope.token);
    if (mine.status == kStatusForbidden) continue;
    matched = &scope;
    verdict = std::move(mine);
  }
  // A 404 for a bare "/TOKEN/" is passed on as it is.
  if (!matched || verdict.status != kStatusOk) return {verdict};
  // Decided from the URL alone, before the datafile is looked at.
  if (!isMediaName(verdict.memUrl) || !mayRead(*matched, verdict.memUrl)) return {{kStatusForbidden, {}}};
  // The scope pointer points into scopes_ and is valid only until pageScript adds a scope.
  return {verdict, matched};
}

namespace {

constexpr int kStatusNoContent = 204;

// Whether a request's Origin header names the pages' origin of a scope
// ("mem://HOST/"). The engine keeps the host's letter case as the page's URL
// has it, so any case of the same host is the same pages.
bool isOriginOf(std::string_view pagePrefix, std::string_view origin) {
  std::string_view scopeOrigin = pagePrefix.substr(0, pagePrefix.size() - 1);
  return origin.size() == scopeOrigin.size() && text::startsWithNoCase(origin, scopeOrigin);
}

// No answer of the server is ever taken for anything but what it says, nor
// run as a page with an origin of its own; caches keep answers apart by the
// origin they were given to.
platform::ResponseHead finished(platform::ResponseHead head) {
  // These headers are added to every answer, refusals and preflights included.
  head.headers.emplace_back("X-Content-Type-Options", "nosniff");
  head.headers.emplace_back("Content-Security-Policy", "sandbox");
  head.headers.emplace_back("Vary", "Origin");
  return head;
}

// Shared with `origin` as a web server shares its media with its own pages:
// ranges and a page's own choice of credentials included.
platform::ResponseHead sharedWith(platform::ResponseHead head, std::string_view origin) {
  // The exact requesting origin is echoed back, never "*", because browsers reject "*" together
  // with credentials.
  head.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  head.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  // Without this header, a page's scripts could not read these headers of a ranged answer.
  head.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  return head;
}

// The answer to a preflight: GET and HEAD with a Range may follow.
platform::ResponseHead preflightHead() {
  platform::ResponseHead head;
  head.status = kStatusNoContent;
  head.headers = {{"Access-Control-Allow-Methods", "GET, HEAD"},
                  {"Access-Control-Allow-Headers", "Range"},
                  {"Access-Control-Max-Age", "600"}};
  return head;
}

}  // namespace

platform::ResponseHead LoopbackMedia::head(std::string_view method, std::string_view path,
                                           std::optional<std::string_view> range,
                                           std::optional<std::string_view> origin) {
  Judgement judged = judge(method, path);
  const MediaRequestVerdict& verdict = judged.verdict;
  // Refusals go out before the Origin header is even looked at.
  if (verdict.status != kStatusOk) return finished(refusalHead(verdict.status));
  bool ownPages = origin && isOriginOf(judged.scope->pagePrefix, *origin);
  if (method == "OPTIONS")
    return finished(ownPages ? sharedWith(preflightHead(), *origin) : refusalHead(kStatusForbidden));
  // Stored files are looked up only after the request has been judged, and never for a preflight.
  std::optional<std::string_view> file = finder_(verdict.memUrl);
  platform::ResponseHead head = file ? storedFileHead(verdict.memUrl, file->size(), range) : refusalHead();
  // Other origins get the same head without CORS headers, so media loads that do not ask for CORS
  // still play.
  return finished(ownPages ? sharedWith(std::move(head), *origin) : std::move(head));
}

std::string_view LoopbackMedia::refusalBody() const { return kNotFoundBody; }

std::optional<std::string_view> LoopbackMedia::bytes(std::string_view path) {
  // The body is judged again as a GET, so bytes are only served under the same rules as head.
  Judgement judged = judge("GET", path);
  if (judged.verdict.status != kStatusOk) return std::nullopt;
  return finder_(judged.verdict.memUrl);
}

std::optional<platform::MediaPageScript> LoopbackMedia::pageScript(std::uint16_t port, std::string_view pageUrl) {
  std::optional<std::string> prefix = pagePrefixOf(pageUrl);
  // Pages that get no token get no script, so their mem: media URLs stay as they are.
  if (!prefix) return std::nullopt;
  auto scope = std::find_if(scopes_.begin(), scopes_.end(), [&](const Scope& s) { return s.pagePrefix == *prefix; });
  if (scope == scopes_.end()) {
    // A host's token is made when its pages first ask for a script. An empty token could never
    // open anything, since judgeMediaRequest refuses every path for it.
    std::optional<std::string> token = newToken_();
    if (!token || token->empty()) return std::nullopt;
    scope = scopes_.insert(scopes_.end(), Scope{*prefix, std::move(*token)});
  }
  return platform::MediaPageScript{*prefix + "*", mediaMappingScript(mediaBaseUrl(port, scope->token))};
}

}  // namespace vistrel::protocol
