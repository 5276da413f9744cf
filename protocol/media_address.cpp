// Tokens, URLs and request checks of the loopback media server, and the
// script that sends pages' media there.
#include "protocol/media_address.h"

#include <algorithm>

#include "platform/strong_random.h"
#include "protocol/content_type.h"
#include "protocol/document_origin.h"
#include "protocol/mem_url.h"
#include "protocol/response_head.h"

namespace vistrel::protocol {

namespace {

// Compares every byte whatever the first difference, so the time a refusal
// takes tells nothing about how much of a guessed token was right.
bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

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

  for (const type of [HTMLMediaElement, HTMLSourceElement]) {
    const property = Object.getOwnPropertyDescriptor(type.prototype, "src");
    Object.defineProperty(type.prototype, "src", {
      configurable: true,
      enumerable: property.enumerable,
      get() { return property.get.call(this); },
      set(value) { property.set.call(this, toServer(value)); },
    });
  }
  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (isMedia(this) && String(name).toLowerCase() === "src") value = toServer(value);
    return setAttribute.call(this, name, value);
  };
  const NativeAudio = window.Audio;
  const Audio = function Audio(src) {
    return arguments.length && src !== undefined ? new NativeAudio(toServer(src)) : new NativeAudio();
  };
  Audio.prototype = NativeAudio.prototype;
  window.Audio = Audio;

  // Markup (the page's own and innerHTML) sets attributes without the setters.
  const rewrite = (element) => {
    const value = element.getAttribute("src");
    if (value === null) return;
    const mapped = toServer(value);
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
  if (!platform::fillStrongRandom(bytes.data(), bytes.size())) return std::nullopt;
  return accessTokenText(bytes);
}

std::string mediaBaseUrl(std::uint16_t port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(token) + "/";
}

MediaRequestVerdict judgeMediaRequest(std::string_view method, std::string_view path, std::string_view token) {
  if (method != "GET" && method != "HEAD") return {kStatusMethodNotAllowed, {}};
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
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), baseUrl);
  return script;
}

bool isMediaName(std::string_view urlOrName) {
  std::string_view type = contentTypeForName(urlOrName);
  return type.starts_with("audio/") || type.starts_with("video/") || type == "text/vtt";
}

std::optional<std::string> LoopbackMedia::pagePrefixOf(std::string_view pageUrl) const {
  if (atAppHost(pageUrl)) return std::string(kMemUrlPrefix);
  if (!atDocumentHost(pageUrl)) return std::nullopt;
  std::optional<std::string> appUrl = appHostUrl(pageUrl);
  if (!appUrl || !isDocument_(*appUrl)) return std::nullopt;
  // Made afresh from the namespace, so that every spelling of the host
  // shares one scope.
  std::optional<std::string> page = documentPageUrl(*appUrl);
  if (!page) return std::nullopt;
  constexpr std::string_view kScheme = "mem://";
  return page->substr(0, page->find('/', kScheme.size()) + 1);
}

bool LoopbackMedia::mayRead(const Scope& scope, std::string_view memUrl) const {
  if (scope.pagePrefix == kMemUrlPrefix) return !isDocument_(memUrl);
  if (!isDocument_(memUrl)) return false;
  std::optional<std::string> page = documentPageUrl(memUrl);
  return page && page->starts_with(scope.pagePrefix);
}

MediaRequestVerdict LoopbackMedia::judge(std::string_view method, std::string_view path) const {
  MediaRequestVerdict verdict = judgeMediaRequest(method, path, "");
  if (verdict.status != kStatusForbidden) return verdict;
  // Every token is compared in full, whichever matches.
  const Scope* matched = nullptr;
  for (const Scope& scope : scopes_) {
    MediaRequestVerdict mine = judgeMediaRequest(method, path, scope.token);
    if (mine.status == kStatusForbidden) continue;
    matched = &scope;
    verdict = std::move(mine);
  }
  if (!matched || verdict.status != kStatusOk) return verdict;
  // Decided from the URL alone, before the datafile is looked at.
  if (!isMediaName(verdict.memUrl) || !mayRead(*matched, verdict.memUrl)) return {kStatusForbidden, {}};
  return verdict;
}

namespace {

// No answer of the server is ever taken for anything but what it says, nor
// run as a page with an origin of its own.
platform::ResponseHead withSafetyHeaders(platform::ResponseHead head) {
  head.headers.emplace_back("X-Content-Type-Options", "nosniff");
  head.headers.emplace_back("Content-Security-Policy", "sandbox");
  return head;
}

}  // namespace

platform::ResponseHead LoopbackMedia::head(std::string_view method, std::string_view path,
                                           std::optional<std::string_view> range) {
  MediaRequestVerdict verdict = judge(method, path);
  if (verdict.status != kStatusOk) return withSafetyHeaders(refusalHead(verdict.status));
  std::optional<std::string_view> file = finder_(verdict.memUrl);
  if (!file) return withSafetyHeaders(refusalHead());
  return withSafetyHeaders(storedFileHead(verdict.memUrl, file->size(), range));
}

std::string_view LoopbackMedia::refusalBody() const { return kNotFoundBody; }

std::optional<std::string_view> LoopbackMedia::bytes(std::string_view path) {
  MediaRequestVerdict verdict = judge("GET", path);
  if (verdict.status != kStatusOk) return std::nullopt;
  return finder_(verdict.memUrl);
}

std::optional<platform::MediaPageScript> LoopbackMedia::pageScript(std::uint16_t port, std::string_view pageUrl) {
  std::optional<std::string> prefix = pagePrefixOf(pageUrl);
  if (!prefix) return std::nullopt;
  auto scope = std::find_if(scopes_.begin(), scopes_.end(), [&](const Scope& s) { return s.pagePrefix == *prefix; });
  if (scope == scopes_.end()) {
    std::optional<std::string> token = newToken_();
    if (!token || token->empty()) return std::nullopt;
    scope = scopes_.insert(scopes_.end(), Scope{*prefix, std::move(*token)});
  }
  return platform::MediaPageScript{*prefix + "*", mediaMappingScript(mediaBaseUrl(port, scope->token))};
}

}  // namespace vistrel::protocol
