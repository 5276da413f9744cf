// The runtime code page: iconv conversions, lead bytes, and case rules for double-byte text.
#include "text/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <cerrno>
#include <cstdlib>

namespace vistrel::text {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at the start of `p`, or 0 when the
// bytes there are not one (overlong forms and surrogates included).
size_t utf8SequenceLength(const char* p, size_t left) {
  const auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x80) return 1;
  size_t length;
  char32_t code;
  char32_t smallest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(p[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8SequenceLength(text.data() + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Runs iconv over the whole input.  Where iconv stops at a byte it cannot
// take, `onBadInput` appends its own substitute to the output and says how
// many input bytes that substitute stands for, so one bad byte never costs
// the rest of the text.
template <typename OnBadInput>
std::string convert(const Iconv& cd, std::string_view input, size_t initialCapacity, OnBadInput onBadInput) {
  std::string output(initialCapacity + 16, '\0');
  size_t used = 0;
  const char* in = input.data();
  size_t inLeft = input.size();
  iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    char* inPtr = const_cast<char*>(in);  // iconv's signature, not a write
    char* outPtr = output.data() + used;
    size_t outLeft = output.size() - used;
    const size_t result = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    used = static_cast<size_t>(outPtr - output.data());
    in = inPtr;
    if (result != static_cast<size_t>(-1)) break;
    if (error == E2BIG) {
      output.resize(output.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: an undecodable or unmappable sequence at `in`.
    std::string substitute;
    const size_t consumed = onBadInput(in, inLeft, substitute);
    if (output.size() - used < substitute.size()) output.resize(output.size() * 2 + substitute.size());
    output.replace(used, substitute.size(), substitute);
    used += substitute.size();
    in += consumed;
    inLeft -= consumed;
  }
  output.resize(used);
  return output;
}

std::string normalisedName(std::string_view name) {
  std::string result;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return result;
}

bool namesUtf8(std::string_view name) {
  const std::string n = normalisedName(name);
  return n == "UTF8";
}

// URLs, JSON and the query markers are matched byte for byte as ASCII, so a
// code page must map the ASCII range onto itself.  0x5C and 0x7E are spared:
// Shift-JIS style tables give them yen and overline and are still usable.
bool isAsciiCompatible(const std::string& name) {
  Iconv cd("UTF-8", name);
  if (!cd.ok()) return false;
  std::string ascii;
  for (int c = 1; c < 0x80; ++c)
    if (c != 0x5C && c != 0x7E) ascii += static_cast<char>(c);
  std::string out(ascii.size() * 4, '\0');
  char* in = ascii.data();
  size_t inLeft = ascii.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  out.resize(out.size() - outLeft);
  return out == ascii;
}

}  // namespace

bool CodePage::open(std::string_view name, CodePage& result) {
  CodePage page;
  page.name_ = std::string(name);
  page.utf8_ = namesUtf8(name);
  if (page.utf8_) {
    result = std::move(page);
    return true;
  }
  if (name.empty() || !isAsciiCompatible(page.name_)) return false;
  // A byte that iconv calls an incomplete sequence on its own opens a
  // multi-byte character.  Asking iconv keeps us free of tables per code
  // page (CP936 81-FE, CP950 81-FE, CP932 81-9F and E0-FC, ...).
  Iconv cd("UTF-8", page.name_);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char single = static_cast<char>(byte);
    char* in = &single;
    size_t inLeft = 1;
    char out[16];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno == EINVAL)
      page.leadBytes_[byte] = true;
  }
  result = std::move(page);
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
  if (const char* chosen = std::getenv("VISTREL_CODEPAGE"); chosen && *chosen) {
    if (open(chosen, page)) return page;
    if (problem) *problem = std::string("VISTREL_CODEPAGE names no usable code page: ") + chosen;
  }
  // The user's locale without touching the process-wide one.
  std::string codeset;
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  }
  // The POSIX locale reports plain ASCII, which would turn every stored
  // non-ASCII text into question marks; such systems are UTF-8 in practice.
  const std::string n = normalisedName(codeset);
  if (codeset.empty() || n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII") return utf8();
  if (open(codeset, page)) return page;
  return utf8();
}

std::string CodePage::utf8ToAnsi(std::string_view utf8) const {
  if (utf8_ || isAscii(utf8)) return std::string(utf8);
  Iconv cd(name_, "UTF-8");
  if (!cd.ok()) return std::string(utf8);
  return convert(cd, utf8, utf8.size() + utf8.size() / 2, [](const char* at, size_t left, std::string& substitute) {
    if (const size_t length = utf8SequenceLength(at, left)) {
      substitute = "?";
      return length;
    }
    substitute.assign(at, 1);
    return size_t{1};
  });
}

std::string CodePage::ansiToUtf8(std::string_view ansi) const {
  if (isAscii(ansi)) return std::string(ansi);
  if (utf8_) {
    std::string result;
    result.reserve(ansi.size());
    size_t i = 0;
    while (i < ansi.size()) {
      const size_t length = utf8SequenceLength(ansi.data() + i, ansi.size() - i);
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
  Iconv cd("UTF-8", name_);
  if (!cd.ok()) return std::string(ansi);
  return convert(cd, ansi, ansi.size() + ansi.size() / 2, [](const char*, size_t, std::string& substitute) {
    substitute = kReplacementCharacter;
    return size_t{1};
  });
}

std::string CodePage::ansiToUtf8(std::string&& ansi) const {
  if (isAscii(ansi) || (utf8_ && isValidUtf8(ansi))) return std::move(ansi);
  return ansiToUtf8(std::string_view(ansi));
}

std::string CodePage::lowerAnsi(std::string_view text) const {
  std::string result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    const auto c = static_cast<unsigned char>(result[i]);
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
    if (leadBytes_[ca]) {
      if (ca != cb) return false;
      ++i;
      if (i < a.size() && a[i] != b[i]) return false;
      continue;
    }
    const auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    if (fold(ca) != fold(cb)) return false;
  }
  return true;
}

const CodePage& runtimeCodePage() {
  static const CodePage page = CodePage::fromEnvironment();
  return page;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  return true;
}

std::string_view trimBlanks(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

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
