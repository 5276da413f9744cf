// What the program decides for the web view rather than leave to WebKit: who
// may call the host and which links are sounds (content types are the
// protocol's: protocol/content_type.h). Plain text rules, apart from WebKit,
// so that they can be checked alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/mem_scheme_name.h"

namespace vistrel::platform::gtk {

// The origin WebKit gives every page served from "mem://vistrel/...".
inline constexpr std::string_view kMemOrigin = "mem://vistrel";

// True for a URL of the mem: scheme, whatever its letter case.
bool isMemUrl(std::string_view url);

// Only pages served from mem: may call the host. WebKit leaves out either
// header in some requests, so only a header that is present is judged: an
// Origin other than mem://vistrel, or a Referer that is not a mem: URL,
// refuses the call.
bool scriptCallAllowed(std::optional<std::string_view> origin, std::optional<std::string_view> referer);

// The text from the last point on, or empty when there is none or a
// backslash or colon follows it (a forward slash does not end it).
std::string fileExtension(std::string_view path);

// A link to a sound the program plays itself instead of navigating to it:
// its fileExtension, lower-cased, is ".mp3" or ".wma".  A query or fragment
// after the name is part of that extension, so "a.mp3?x=1" is not one.
bool isAudioLink(std::string_view url);

}  // namespace vistrel::platform::gtk
