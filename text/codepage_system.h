// What each platform gives CodePage: the system's conversions and the
// environment lookup (text/posix/ on iconv and the locale, text/win32/ on
// the Windows code pages). Private to text/.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace vistrel::text::detail {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `p`, or 0 when the
// bytes there are not one (overlong forms and surrogates included); `code`
// (if given) receives the character.
size_t utf8Sequence(const char* p, size_t left, char32_t* code = nullptr);

// The name upper-cased without '-' and '_', so "utf-8", "UTF8" and "Utf_8"
// are one name.
std::string normalisedName(std::string_view name);

// The bytes 0x01-0x7F a code page must decode as themselves, apart from 0x5C
// and 0x7E: Shift-JIS style tables give them yen and overline and are still
// usable, since URLs, JSON and the query markers do not depend on them.
std::string asciiProbe();

// Whether the system converts the code page `name` (never UTF-8, which
// CodePage handles itself) and decodes asciiProbe() as itself; fills the
// bytes that start a two-byte character.
bool openSystemCodePage(const std::string& name, std::array<bool, 256>& leadBytes);

// The conversions of CodePage::utf8ToAnsi and CodePage::ansiToUtf8, with the
// same rules, for a page openSystemCodePage took and a text that is not ASCII.
std::string systemUtf8ToAnsi(const CodePage& page, std::string_view utf8);
std::string systemAnsiToUtf8(const CodePage& page, std::string_view ansi);

// The value of an environment variable, as UTF-8 on Windows; nothing when it
// is not set.
std::optional<std::string> environmentVariable(const char* name);

// The code page when $VISTREL_CODEPAGE names none.
CodePage defaultCodePage();

}  // namespace vistrel::text::detail
