// What the program decides for the web view rather than leave to WebKit:
// which pages are the application's and which links are sounds (content
// types are the protocol's: protocol/content_type.h). Plain text rules, apart
// from WebKit, so that they can be checked alone.
#pragma once

#include <string>
#include <string_view>

#include "platform/mem_scheme_name.h"

namespace vistrel::platform::gtk {

// A page of the application's own origin (mem://vistrel/, whatever its
// letter case), not a document shown from an origin of its own.
bool isAppPageUrl(std::string_view url);

// The text from the last point on, or empty when there is none or a
// backslash or colon follows it (a forward slash does not end it).
std::string fileExtension(std::string_view path);

// A link to a sound the program plays itself instead of navigating to it:
// its fileExtension, lower-cased, is ".mp3" or ".wma".  A query or fragment
// after the name is part of that extension, so "a.mp3?x=1" is not one.
bool isAudioLink(std::string_view url);

}  // namespace vistrel::platform::gtk
