// Percent-decoding of stored-file names.
#include "protocol/percent_decoding.h"

#include "text/codepage.h"

namespace vistrel::protocol {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cuts the name at each '/' and compares every segment with "..": "a/../b" and "a/.." match,
// "a..b" and "a/..b" do not. Because the loop runs while start equals the size, a trailing '/'
// yields one final empty segment, which never matches.
bool hasParentSegment(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> decodeFileName(std::string_view file, const text::CodePage& codePage) {
  // A name without '%' returns nothing, so the caller keeps the name as it stands.
  if (file.find('%') == std::string_view::npos) return std::nullopt;
  // Escapes carry UTF-8; the text around them is in the code page.
  const std::string text = codePage.ansiToUtf8(file);
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // Both digits must lie inside the text, so a name ending in "%4" or "%" is refused rather than
    // read past its end. For example, "%41" gives 4*16+1 = 65, the byte 'A'.
    int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0' || decoded == '/') return std::nullopt;
    bytes += decoded;
    i += 2;
  }
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  std::string name = codePage.utf8ToAnsi(bytes);
  // Converting back and comparing catches characters the code page cannot hold, since their
  // conversion does not return the same UTF-8 bytes.
  if (!codePage.isUtf8() && codePage.ansiToUtf8(name) != bytes) return std::nullopt;  // not held by the code page
  if (hasParentSegment(name)) return std::nullopt;
  return name;
}

}  // namespace vistrel::protocol
