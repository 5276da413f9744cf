// The runtime code page: the rules every platform shares (UTF-8 scanning,
// lead bytes, case folding); the conversions themselves are the system's
// (text/posix/, text/win32/).
#include "text/codepage.h"

#include "text/codepage_system.h"

namespace vistrel::text {
namespace detail {

// Reads one character from its lead byte, then folds in six bits from each continuation byte. For
// example, C3 A9 gives length 2, value 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least
// 0x80, so the result is 2 with U+00E9.
size_t utf8Sequence(const char* p, size_t left, char32_t* code) {
  const auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x80) {
    if (code) *code = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  char32_t smallest;
  // 0xC0 and 0xC1 are left out because they could only spell values below 0x80. Overlong E0 and F0
  // forms, and F4 values past U+10FFFF, are caught by the range check after the loop.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is rejected, not decoded partially.
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(p[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 decodes to 0xD800, a
  // surrogate. Both return 0.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (code) *code = value;
  return length;
}

// Skips '-' and '_' and maps a-z to A-Z by subtracting 32, so "utf-8" becomes "UTF8".
std::string normalisedName(std::string_view name) {
  std::string result;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return result;
}

std::string asciiProbe() {
  std::string ascii;
  // Starts at 1, so the probe holds 125 bytes: the 127 from 0x01 to 0x7F minus the two skipped.
  for (int c = 1; c < 0x80; ++c)
    if (c != 0x5C && c != 0x7E) ascii += static_cast<char>(c);
  return ascii;
}

}  // namespace detail

namespace {

using detail::kReplacementCharacter;
using detail::utf8Sequence;

bool namesUtf8(std::string_view name) { return detail::normalisedName(name) == "UTF8"; }

}  // namespace

bool CodePage::open(std::string_view name, CodePage& result) {
  CodePage page;
  page.name_ = std::string(name);
  page.utf8_ = namesUtf8(name);
  // A UTF-8 name never reaches the system, and an empty name is refused before asking it. `result`
  // is only assigned after success, so a failure leaves it unchanged.
  if (!page.utf8_ && (name.empty() || !detail::openSystemCodePage(page.name_, page.leadBytes_))) return false;
  result = std::move(page);
  return true;
}

bool isValidUtf8(std::string_view text) {
  // Empty text is valid. Any byte that starts no well-formed sequence fails the whole text.
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8Sequence(text.data() + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

CodePage CodePage::utf8() {
  CodePage page;
  page.name_ = "UTF-8";
  page.utf8_ = true;
  return page;
}

CodePage CodePage::fromEnvironment(std::string* problem) {
  CodePage page;
  // An empty variable counts as unset. `problem` is only written when the variable is non-empty
  // and open fails.
  if (const auto chosen = detail::environmentVariable("VISTREL_CODEPAGE"); chosen && !chosen->empty()) {
    if (open(*chosen, page)) return page;
    if (problem) *problem = "VISTREL_CODEPAGE names no usable code page: " + *chosen;
  }
  return detail::defaultCodePage();
}

std::string CodePage::utf8ToAnsi(std::string_view utf8) const {
  // ASCII reads the same in every accepted page, so it skips conversion.
  if (utf8_ || isAscii(utf8)) return std::string(utf8);
  return detail::systemUtf8ToAnsi(*this, utf8);
}

std::string CodePage::ansiToUtf8(std::string_view ansi) const {
  if (isAscii(ansi)) return std::string(ansi);
  if (!utf8_) return detail::systemAnsiToUtf8(*this, ansi);
  std::string result;
  result.reserve(ansi.size());
  size_t i = 0;
  // Each undecodable byte becomes U+FFFD and the scan resumes at the next byte: "A\xFFB" becomes
  // "A", EF BF BD, "B".
  while (i < ansi.size()) {
    const size_t length = utf8Sequence(ansi.data() + i, ansi.size() - i);
    if (length == 0) {
      result += kReplacementCharacter;
      ++i;
    } else {
      result.append(ansi.data() + i, length);
      i += length;
    }
  }
  return result;
}

std::string CodePage::ansiToUtf8(std::string&& ansi) const {
  // Text that needs changing goes through the view overload, which builds a new string.
  if (isAscii(ansi) || (utf8_ && isValidUtf8(ansi))) return std::move(ansi);
  return ansiToUtf8(std::string_view(ansi));
}

std::string CodePage::lowerAnsi(std::string_view text) const {
  std::string result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    const auto c = static_cast<unsigned char>(result[i]);
    // In CP936, 81 41 stays 81 41 rather than becoming 81 61. A lead byte at the very end pushes i
    // past the size and ends the loop.
    if (leadBytes_[c]) {
      ++i;  // the trail byte belongs to the character, whatever it looks like
    } else if (c >= 'A' && c <= 'Z') {
      result[i] = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return result;
}

bool CodePage::equalsIgnoreCaseAnsi(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  // Folding never changes a byte >= 0x80, so while both sides agree they
  // split into characters at the same places; one walk serves both.
  for (size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    // Checking only a's byte is enough, because the next line makes b's byte equal to it.
    if (leadBytes_[ca]) {
      if (ca != cb) return false;
      ++i;
      // When a ends on a lead byte, i reaches the size and nothing more is compared.
      if (i < a.size() && a[i] != b[i]) return false;
      continue;
    }
    const auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    if (fold(ca) != fold(cb)) return false;
  }
  return true;
}

const CodePage& runtimeCodePage() {
  // Initialised once, on the first call. Any problem with $VISTREL_CODEPAGE is dropped here
  // because no string is passed.
  static const CodePage page = CodePage::fromEnvironment();
  return page;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty prefix matches any text.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  return true;
}

// Returns a view into `text`. A text made only of blanks becomes empty.
std::string_view trimBlanks(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// `i` must point at the opening quote. For `"a""b",c` with i = 0, the name is `a"b` and i ends at
// 6, on the comma.
std::string readQuotedName(std::string_view text, size_t& i) {
  std::string name;
  for (++i; i < text.size(); ++i) {
    if (text[i] != '"') {
      name.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      name.push_back('"');
      ++i;
    } else {
      ++i;
      break;
    }
  }
  return name;
}

}  // namespace vistrel::text
