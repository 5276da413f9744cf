// Document origins: their hosts, moving a page between the application's host
// and a document host, and the answers that keep documents in their own.
#include "protocol/document_origin.h"

#include "protocol/mem_url.h"
#include "protocol/response_head.h"
#include "text/codepage.h"

namespace vistrel::protocol {

namespace {

constexpr std::string_view kScheme = "mem://";

using text::lowerAscii;
using text::startsWithNoCase;

// What follows "mem://": the host and the path after its slash.
struct HostAndPath {
  std::string_view host;
  std::string_view path;
};

std::optional<HostAndPath> splitHost(std::string_view url) {
  if (!startsWithNoCase(url, kScheme)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return HostAndPath{rest.substr(0, slash), rest.substr(slash + 1)};
}

// The namespace segment of a path, as written ("" when it names none):
// NAMESPACE of "NAMESPACE/FILE" and of the table form "mydata/NAMESPACE/TABLE/FILE".
std::string_view pathNamespace(std::string_view path) {
  std::string_view tableForm = kTableFormPrefix.substr(kMemUrlPrefix.size());  // "mydata/"
  if (startsWithNoCase(path, tableForm)) path.remove_prefix(tableForm.size());
  size_t end = path.find_first_of("/?#");
  if (end == std::string_view::npos || path[end] != '/') return {};  // a page always lies inside a namespace
  return path.substr(0, end);
}

std::string escapedAttribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string documentHost(std::string_view ns) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string host(kDocumentHostPrefix);
  for (char c : ns) {
    auto byte = static_cast<unsigned char>(lowerAscii(c));
    host += kDigits[byte >> 4];
    host += kDigits[byte & 0xF];
  }
  return host;
}

bool atAppHost(std::string_view url) { return startsWithNoCase(url, kMemUrlPrefix); }

bool atDocumentHost(std::string_view url) {
  std::optional<HostAndPath> split = splitHost(url);
  if (!split || !startsWithNoCase(split->host, kDocumentHostPrefix)) return false;
  std::string_view digits = split->host.substr(kDocumentHostPrefix.size());
  return !digits.empty() && digits.size() % 2 == 0 &&
         digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::optional<std::string> documentPageUrl(std::string_view appUrl) {
  if (!atAppHost(appUrl)) return std::nullopt;
  std::string_view path = appUrl.substr(kMemUrlPrefix.size());
  std::string_view ns = pathNamespace(path);
  if (ns.empty()) return std::nullopt;
  return std::string(kScheme) + documentHost(ns) + "/" + std::string(path);
}

std::optional<std::string> appHostUrl(std::string_view documentUrl) {
  std::optional<HostAndPath> split = splitHost(documentUrl);
  if (!split) return std::nullopt;
  std::string_view ns = pathNamespace(split->path);
  if (ns.empty()) return std::nullopt;
  std::string expected = documentHost(ns);
  if (split->host.size() != expected.size() || !startsWithNoCase(split->host, expected)) return std::nullopt;
  return std::string(kMemUrlPrefix) + std::string(split->path);
}

platform::WebAnswer movedPageAnswer(std::string_view url) {
  // A meta refresh rather than a script: nothing of the URL has to be quoted for JavaScript.
  std::string page = "<!DOCTYPE html><meta http-equiv=\"refresh\" content=\"0;url=" + escapedAttribute(url) + "\">";
  platform::WebAnswer answer;
  answer.head.status = kStatusOk;
  answer.head.headers = {{"Content-Type", "text/html; charset=utf-8"},
                         {"Content-Length", std::to_string(page.size())},
                         {"Cache-Control", "no-store"}};
  answer.head.bodyLength = page.size();
  answer.bytes = std::move(page);
  return answer;
}

void keepFromShowing(platform::ResponseHead& head) { head.headers.emplace_back("Content-Security-Policy", "sandbox"); }

void keepInDocumentOrigin(platform::ResponseHead& head) {
  head.headers.emplace_back("Content-Security-Policy", kDocumentPolicy);
}

}  // namespace vistrel::protocol
