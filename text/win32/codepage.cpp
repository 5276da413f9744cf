// The runtime code page on Windows: conversions through the system's code
// pages (MultiByteToWideChar, WideCharToMultiByte), chosen by the names our
// POSIX build gives iconv, and UTF-8 when $VISTREL_CODEPAGE names none.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "text/codepage_system.h"
#include "text/win32/wide.h"

namespace vistrel::text::detail {
namespace {

struct NamedCodePage {
  std::string_view name;  // normalised
  UINT number;
};

// The names iconv gives the usual code pages whose number is not in the name
// ("CP936", "WINDOWS-1252", "IBM437" and "ISO-8859-2" are read as numbers).
constexpr NamedCodePage kNamedCodePages[] = {
    {"GBK", 936},      {"GB2312", 936},     {"EUCCN", 936},      {"SHIFTJIS", 932},       {"SJIS", 932},
    {"MSKANJI", 932},  {"WINDOWS31J", 932}, {"CSSHIFTJIS", 932}, {"BIG5", 950},           {"BIGFIVE", 950},
    {"UHC", 949},      {"EUCKR", 949},      {"EUCJP", 20932},    {"KOI8R", 20866},        {"KOI8U", 21866},
    {"LATIN1", 28591}, {"ASCII", 20127},    {"USASCII", 20127},  {"ANSIX3.41968", 20127},
};

// Reads the number after `prefix`, or 0 when the name is not the prefix and
// digits alone.
UINT numberAfter(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
  UINT number = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9' || number > 100000) return 0;
    number = number * 10 + static_cast<UINT>(c - '0');
  }
  return number;
}

// The Windows code page a name stands for, or 0.
UINT codePageNumber(std::string_view name) {
  const std::string n = normalisedName(name);
  for (const auto& named : kNamedCodePages)
    if (n == named.name) return named.number;
  if (const UINT part = numberAfter(n, "ISO8859"); part >= 1 && part <= 16) return 28590 + part;
  for (std::string_view prefix : {"CP", "WINDOWS", "IBM", "MS"})
    if (const UINT number = numberAfter(n, prefix)) return number;
  return 0;
}

// Codes the Windows tables decode that glibc's tables of the same code page
// leave undefined: C1 controls in the ANSI code pages, and the user-defined
// areas of CP936 and CP949, which Windows maps to private-use characters.
// They decode to U+FFFD and encode to "?" here as well, so a datafile reads
// the same on both builds (see text/codepage.h).
struct WindowsOnlyCharacters {
  UINT codePage;
  char32_t first, last;
};
constexpr WindowsOnlyCharacters kWindowsOnly[] = {
    {874, 0x80, 0x9F},  {932, 0x80, 0x9F},  {936, 0xE000, 0xF8FF}, {949, 0x80, 0x9F},  {949, 0xE000, 0xF8FF},
    {1250, 0x80, 0x9F}, {1251, 0x80, 0x9F}, {1252, 0x80, 0x9F},    {1253, 0x80, 0x9F}, {1254, 0x80, 0x9F},
    {1255, 0x80, 0x9F}, {1256, 0x80, 0x9F}, {1257, 0x80, 0x9F},    {1258, 0x80, 0x9F},
};

bool isWindowsOnly(UINT codePage, char32_t c) {
  if (c < 0x80) return false;
  for (const auto& range : kWindowsOnly)
    if (range.codePage == codePage && c >= range.first && c <= range.last) return true;
  return false;
}

bool hasWindowsOnly(UINT codePage, std::wstring_view text) {
  for (wchar_t c : text)
    if (isWindowsOnly(codePage, c)) return true;
  return false;
}

// The bytes as UTF-16 when every one of them decodes; nothing otherwise.
std::optional<std::wstring> strictlyWide(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  std::wstring wide(bytes.size(), L'\0');  // never more units than bytes in these code pages
  const int used = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), size);
  if (used <= 0) return std::nullopt;
  wide.resize(static_cast<size_t>(used));
  return wide;
}

// Decodes the characters that start in [from, end) one at a time as iconv
// does: a character that fails becomes U+FFFD and decoding goes on with the
// byte after its first. Returns where the next character starts, which is
// past `end` when the last one reaches over it.
size_t appendDecodedByCharacter(std::string& out, const CodePage& page, UINT codePage, std::string_view text,
                                size_t from, size_t end) {
  size_t i = from;
  while (i < end) {
    const bool pair = page.isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    const auto wide = strictlyWide(codePage, text.substr(i, pair ? 2 : 1));
    if (wide && !hasWindowsOnly(codePage, *wide)) {
      appendUtf8(out, *wide);
      i += pair ? 2 : 1;
    } else {
      out += kReplacementCharacter;
      ++i;
    }
  }
  return i;
}

// The most bytes or characters converted in one call of the system's, and
// the fewest before a run that does not decode is taken a character at a
// time.
constexpr size_t kRun = 4096;
constexpr size_t kShortRun = 16;

// Where a run of text to decode ends: `length` bytes on, or one more so as
// not to end inside a two-byte character.
size_t runEnd(const CodePage& page, std::string_view text, size_t from, size_t length) {
  size_t i = from;
  while (i < text.size() && i - from < length) i += page.isLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
  return i < text.size() ? i : text.size();
}

// Encodes UTF-16 that holds only characters of the code page's range; one "?"
// for each the code page lacks, never a look-alike (WC_NO_BEST_FIT_CHARS).
void appendEncoded(std::string& out, UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return;
  const int size = static_cast<int>(wide.size());
  const size_t at = out.size();
  out.resize(at + wide.size() * 2);  // at most two bytes a unit in these code pages
  const int used =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data() + at, size * 2, "?", nullptr);
  out.resize(at + static_cast<size_t>(used > 0 ? used : 0));
}

}  // namespace

void appendUtf8(std::string& out, std::wstring_view wide) {
  if (wide.empty()) return;
  const int size = static_cast<int>(wide.size());
  const size_t at = out.size();
  out.resize(at + wide.size() * 3);
  const int used = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data() + at, size * 3, nullptr, nullptr);
  out.resize(at + static_cast<size_t>(used > 0 ? used : 0));
}

std::string utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  appendUtf8(utf8, wide);
  return utf8;
}

std::wstring wideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(utf8.size(), L'\0');  // never more units than bytes
  const int used = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size);
  wide.resize(static_cast<size_t>(used > 0 ? used : 0));
  return wide;
}

bool openSystemCodePage(const std::string& name, std::array<bool, 256>& leadBytes) {
  const UINT codePage = codePageNumber(name);
  CPINFOEXW info;
  if (codePage == 0 || codePage == CP_UTF8 || !IsValidCodePage(codePage) || !GetCPInfoExW(codePage, 0, &info))
    return false;
  const std::string ascii = asciiProbe();
  if (strictlyWide(codePage, ascii) != std::wstring(ascii.begin(), ascii.end())) return false;
  // Lead bytes come in ranges, a pair of zeros ending the list.
  for (size_t i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
    for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) leadBytes[byte] = true;
  return true;
}

std::string systemAnsiToUtf8(const CodePage& page, std::string_view ansi) {
  const UINT codePage = codePageNumber(page.name());
  // A run in which every character decodes is decoded whole, in one call. A
  // run that does not is halved until it is short and then taken a
  // character at a time; the runs grow again after it. Every run starts
  // where iconv would start a character, so they split the text as iconv
  // does.
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  size_t run = kRun;
  for (size_t from = 0; from < ansi.size();) {
    const size_t end = runEnd(page, ansi, from, run);
    if (const auto wide = strictlyWide(codePage, ansi.substr(from, end - from));
        wide && !hasWindowsOnly(codePage, *wide)) {
      appendUtf8(out, *wide);
      from = end;
      run = std::min(run * 2, kRun);
    } else if (run > kShortRun) {
      run /= 2;
    } else {
      from = appendDecodedByCharacter(out, page, codePage, ansi, from, end);
    }
  }
  return out;
}

std::string systemUtf8ToAnsi(const CodePage& page, std::string_view utf8) {
  const UINT codePage = codePageNumber(page.name());
  std::string out;
  out.reserve(utf8.size());
  std::wstring wide;  // the characters since the last byte that is not UTF-8
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    const size_t length = utf8Sequence(utf8.data() + i, utf8.size() - i, &c);
    if (length == 0) {
      appendEncoded(out, codePage, wide);
      wide.clear();
      out += utf8[i++];
      continue;
    }
    // Windows would write "??" for a character outside the BMP, one mark
    // per UTF-16 unit; none of these code pages holds one.
    wide += (c > 0xFFFF || isWindowsOnly(codePage, c)) ? L'?' : static_cast<wchar_t>(c);
    i += length;
    if (wide.size() >= kRun) {  // a large text is not held twice over
      appendEncoded(out, codePage, wide);
      wide.clear();
    }
  }
  appendEncoded(out, codePage, wide);
  return out;
}

std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (size < value.size()) {
      value.resize(size);
      break;
    }
    value.resize(size);  // the size needed, the terminating zero included
  }
  return utf8FromWide(value);
}

// Windows has no character set per process as a POSIX locale is; its ANSI
// code page is a setting of the machine left from before Unicode. UTF-8 makes
// an application read the same on every machine; datafiles written in a
// double-byte code page want VISTREL_CODEPAGE, on both builds.
CodePage defaultCodePage() { return CodePage::utf8(); }

}  // namespace vistrel::text::detail
