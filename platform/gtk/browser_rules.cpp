// The browser rules: content types by extension, who may call the host, which links are sounds.
#include "platform/gtk/browser_rules.h"

#include <array>
#include <utility>

namespace vistrel::platform::gtk {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = lower(c);
  return result;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

// The lower-cased extension of the URL's last path segment, or empty.
std::string urlExtension(std::string_view url) {
  size_t end = url.find_first_of("?#");
  std::string_view path = url.substr(0, end);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return lowered(name.substr(dot + 1));
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kContentTypes{{
    {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},      {"webp", "image/webp"},
    {"ico", "image/x-icon"},      {"woff", "font/woff"},        {"woff2", "font/woff2"},   {"ttf", "font/ttf"},
    {"wasm", "application/wasm"}, {"mp3", "audio/mpeg"},        {"wma", "audio/x-ms-wma"}, {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},         {"txt", "text/plain"},
}};

}  // namespace

std::string_view contentTypeForUrl(std::string_view url) {
  std::string ext = urlExtension(url);
  for (const auto& [extension, type] : kContentTypes)
    if (ext == extension) return type;
  return kUnknownType;
}

bool isMemUrl(std::string_view url) { return startsWithNoCase(url, "mem:"); }

bool scriptCallAllowed(std::optional<std::string_view> origin, std::optional<std::string_view> referer) {
  if (origin && *origin != kMemOrigin) return false;
  if (referer && !isMemUrl(*referer)) return false;
  return true;
}

std::string fileExtension(std::string_view path) {
  size_t last = path.find_last_of(".\\:");
  if (last == std::string_view::npos || path[last] != '.') return {};
  return std::string(path.substr(last));
}

bool isAudioLink(std::string_view url) {
  std::string ext = lowered(fileExtension(url));
  return ext == ".mp3" || ext == ".wma";
}

}  // namespace vistrel::platform::gtk
