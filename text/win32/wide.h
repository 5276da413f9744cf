// UTF-8 and the system's UTF-16 on Windows. Private to text/.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::text::detail {

// Appends UTF-16 as UTF-8; an unpaired surrogate (file names may hold one)
// becomes U+FFFD.
void appendUtf8(std::string& out, std::wstring_view wide);
std::string utf8FromWide(std::wstring_view wide);

// UTF-8 as UTF-16; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);

}  // namespace vistrel::text::detail
