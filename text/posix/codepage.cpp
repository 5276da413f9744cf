// The runtime code page on POSIX systems: conversions through iconv, and the
// locale's character set when $VISTREL_CODEPAGE names none.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>

#include "text/codepage_system.h"

namespace vistrel::text::detail {
namespace {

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

bool isAsciiCompatible(const std::string& name) {
  Iconv cd("UTF-8", name);
  if (!cd.ok()) return false;
  std::string ascii = asciiProbe();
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

bool openSystemCodePage(const std::string& name, std::array<bool, 256>& leadBytes) {
  if (!isAsciiCompatible(name)) return false;
  // A byte that iconv calls an incomplete sequence on its own opens a
  // multi-byte character.  Asking iconv keeps us free of tables per code
  // page (CP936 81-FE, CP950 81-FE, CP932 81-9F and E0-FC, ...).
  Iconv cd("UTF-8", name);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char single = static_cast<char>(byte);
    char* in = &single;
    size_t inLeft = 1;
    char out[16];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno == EINVAL)
      leadBytes[byte] = true;
  }
  return true;
}

std::string systemUtf8ToAnsi(const CodePage& page, std::string_view utf8) {
  Iconv cd(page.name(), "UTF-8");
  if (!cd.ok()) return std::string(utf8);
  return convert(cd, utf8, utf8.size() + utf8.size() / 2, [](const char* at, size_t left, std::string& substitute) {
    if (const size_t length = utf8Sequence(at, left)) {
      substitute = "?";
      return length;
    }
    substitute.assign(at, 1);
    return size_t{1};
  });
}

std::string systemAnsiToUtf8(const CodePage& page, std::string_view ansi) {
  Iconv cd("UTF-8", page.name());
  if (!cd.ok()) return std::string(ansi);
  return convert(cd, ansi, ansi.size() + ansi.size() / 2, [](const char*, size_t, std::string& substitute) {
    substitute = kReplacementCharacter;
    return size_t{1};
  });
}

std::optional<std::string> environmentVariable(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

CodePage defaultCodePage() {
  // The user's locale without touching the process-wide one.
  std::string codeset;
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  }
  // The POSIX locale reports plain ASCII, which would turn every stored
  // non-ASCII text into question marks; such systems are UTF-8 in practice.
  const std::string n = normalisedName(codeset);
  if (codeset.empty() || n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII") return CodePage::utf8();
  CodePage page;
  if (CodePage::open(codeset, page)) return page;
  return CodePage::utf8();
}

}  // namespace vistrel::text::detail
