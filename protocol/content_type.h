// The content type a stored file is served with, from its name's extension.
#pragma once

#include <string_view>

namespace vistrel::protocol {

inline constexpr std::string_view kScriptAnswerType = "text/plain; charset=utf-8";
inline constexpr std::string_view kUnknownType = "application/octet-stream";

// From the extension of the last path segment of a URL or a stored name
// (query and fragment ignored, letter case ignored). No charset: a header
// charset would override a page's own <meta charset>.
std::string_view contentTypeForName(std::string_view urlOrName);

// The type of a mem: answer: a script call's text, or a page by its name.
// Both the protocol handler's MIME report and the web server's Content-Type
// header come from here.
std::string_view memAnswerType(std::string_view url, bool scriptCall);

}  // namespace vistrel::protocol
