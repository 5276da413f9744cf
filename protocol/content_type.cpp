// The extension table behind contentTypeForName.
#include "protocol/content_type.h"

#include <array>
#include <string>
#include <utility>

namespace vistrel::protocol {

namespace {

// The lower-cased extension of the last path segment, or empty.
std::string extensionOf(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot wins, so "a.tar.gz" gives "gz". A name without a dot, a name ending in a dot, or
  // a path ending in "/" gives an empty extension, which matches no table entry.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  // Only ASCII letters are folded, so table keys must be written in lower case: "MP3" becomes
  // "mp3" and matches.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// The size must equal the number of entries. Spare elements would be empty pairs, whose empty key
// would match every name without an extension and answer an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 43> kContentTypes{{
    {"html", "text/html"},        {"htm", "text/html"},         {"xhtml", "application/xhtml+xml"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},   {"css", "text/css"},
    {"json", "application/json"}, {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"},   {"txt", "text/plain"},        {"md", "text/markdown"},
    {"csv", "text/csv"},          {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
    {"svg", "image/svg+xml"},     {"png", "image/png"},         {"apng", "image/apng"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},       {"avif", "image/avif"},       {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},      {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},          {"mp3", "audio/mpeg"},
    {"wma", "audio/x-ms-wma"},    {"wav", "audio/wav"},         {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},         {"opus", "audio/ogg"},        {"flac", "audio/flac"},
    {"m4a", "audio/mp4"},         {"aac", "audio/aac"},         {"webm", "video/webm"},
    {"mp4", "video/mp4"},         {"m4v", "video/mp4"},         {"ogv", "video/ogg"},
    {"vtt", "text/vtt"},
}};

}  // namespace

std::string_view contentTypeForName(std::string_view urlOrName) {
  std::string extension = extensionOf(urlOrName);
  // This is a linear scan in table order that returns the first match; no key appears twice, so
  // the order does not change any answer.
  for (const auto& [known, type] : kContentTypes)
    if (extension == known) return type;
  // Unknown extensions and names without one are served as opaque bytes.
  return kUnknownType;
}

std::string_view memAnswerType(std::string_view url, bool scriptCall) {
  // A script call's answer is always text, whatever extension its URL has.
  return scriptCall ? kScriptAnswerType : contentTypeForName(url);
}

}  // namespace vistrel::protocol
