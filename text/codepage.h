// CodePage, the character set every text inside the runtime is in.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vistrel::text {

// The runtime's "ANSI code page": the one character set every text inside the
// runtime is in (stored texts, URLs, request members, answers, messages).
// UTF-8 exists only at the edges, where posted bodies come in and answers go
// out.  Datafiles written on machines with a double-byte code page (CP936 and
// the like) keep their texts in that code page, so it has to be selectable.
//
// A CodePage is a small value: its name and which bytes lead a double-byte
// character.  Conversions are the system's (iconv on POSIX systems, the
// Windows code pages on Windows) and keep no state between calls, so one
// object can be shared freely.
//
// Both builds read and write a text the same way.  Windows takes the names
// iconv gives the usual code pages ("CP936", "GBK", "CP1252",
// "windows-1252", "Shift_JIS", "CP950", "BIG5", "CP949", "ISO-8859-2",
// "KOI8-R", ...) and converts with the same rules.  Where the Windows tables
// define a code glibc's leave undefined (the C1 controls the ANSI code pages
// give their holes, such as CP1252 0x81, 0x8D, 0x8F, 0x90 and 0x9D, and the
// user-defined areas of CP936 and CP949, which Windows maps to private-use
// characters), the Windows build treats the code as undefined too: it
// decodes to U+FFFD and the character encodes to "?".  No standard
// character lives there, and a datafile must read the same on both builds.
// CP936 and CP1252 are checked code by code against the POSIX build; other
// code pages follow each system's own table where the two differ.
class CodePage {
 public:
  // Opens the code page named as iconv names it ("CP936", "GBK",
  // "UTF-8", "CP1252").  Returns false and leaves `result` alone when the
  // system does not know the name or the character set is not
  // ASCII-compatible (JSON and URLs must stay readable byte for byte).
  static bool open(std::string_view name, CodePage& result);

  // The code page of this process: $VISTREL_CODEPAGE when it is set and
  // names a usable code page, otherwise on POSIX systems the character set
  // of the user's locale (LC_CTYPE), where the plain POSIX locale counts as
  // UTF-8, and on Windows UTF-8: its ANSI code page is a setting of the
  // machine, and UTF-8 reads the same on every machine.  When the variable
  // was set but unusable, `problem` (if given) receives a sentence saying
  // so.
  static CodePage fromEnvironment(std::string* problem = nullptr);

  // UTF-8, the default on current systems.
  static CodePage utf8();

  const std::string& name() const { return name_; }
  bool isUtf8() const { return utf8_; }
  // True for a byte that starts a two-byte character; the byte after it is
  // part of that character whatever its value.
  bool isLeadByte(unsigned char byte) const { return leadBytes_[byte]; }

  // UTF-8 to this code page.  A character the code page cannot hold becomes
  // "?", one visible mark per lost character; a byte that is not part of valid
  // UTF-8 is kept as it is, so a body that is already in the code page
  // survives unchanged.  The rest of the text is always converted.
  std::string utf8ToAnsi(std::string_view utf8) const;

  // This code page to UTF-8.  The result is always valid UTF-8: a byte that
  // does not decode in the code page becomes U+FFFD and conversion goes on
  // with the next byte.
  std::string ansiToUtf8(std::string_view ansi) const;
  // The same for a text the caller is done with: handed back as it is when
  // nothing would change (ASCII, or valid UTF-8 in UTF-8), so a large answer
  // is not copied.
  std::string ansiToUtf8(std::string&& ansi) const;

  // Lower-cases the ASCII capitals A-Z, leaving every other byte alone,
  // including the second byte of a double-byte character (GBK uses
  // 0x40-0x7E there, which covers the ASCII capitals).
  std::string lowerAnsi(std::string_view text) const;

  // Equal after lowerAnsi of both sides.
  bool equalsIgnoreCaseAnsi(std::string_view a, std::string_view b) const;

 private:
  std::string name_;
  bool utf8_ = false;
  std::array<bool, 256> leadBytes_{};
};

// The text without the blanks and control characters (bytes up to 32) at
// either end: the one trimming rule of URLs, table names and conditions.
std::string_view trimBlanks(std::string_view text);

// Whether every byte is below 0x80: such a text reads the same in every code
// page we take.
bool isAscii(std::string_view text);

// Whether `text` is strict UTF-8: no overlong forms, no surrogates, nothing
// past U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

// The ASCII capital A-Z lower-cased; any other byte as it is.
char lowerAscii(char c);

// Whether `text` starts with `prefix`, ASCII letter case ignored (URL schemes
// and hosts).
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Reads a name in double quotes that starts at text[i], where a doubled quote
// stands for one, and leaves i just past the closing quote (at the end when
// it is missing). Lists of names that may hold commas and blanks use it.
std::string readQuotedName(std::string_view text, size_t& i);

// The process-wide code page, settled on first use from the environment.
const CodePage& runtimeCodePage();

}  // namespace vistrel::text
