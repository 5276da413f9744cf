// A code page written out whole as a build converts it: what every code
// decodes to and what every character of the BMP encodes to. The fixtures in
// tests/fixtures/text/ keep the tables of the POSIX build (iconv); every
// build is checked against them code by code.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace vistrel::text {

struct CodePageTable {
  std::array<bool, 256> leadBytes{};
  // Every single byte, and every lead byte followed by every byte: the
  // UTF-8 ansiToUtf8 gives.
  std::map<std::string, std::string> decoded;
  // Every character U+0080-U+FFFF but the surrogates: what utf8ToAnsi gives.
  std::map<char32_t, std::string> encoded;
};

CodePageTable tableOf(const CodePage& page);

// The table as text, in lines:
//   "leads 81-FE"        the lead bytes as ranges ("leads" alone: none)
//   "81: - 4E02 + ..."   a row: the single bytes ("00:"), then one per lead
//                        byte with every trail byte; each entry is "-" when
//                        the code does not decode (U+FFFD, then the trail
//                        byte on its own), "+" for the character after the
//                        last one written, else the code points in hex,
//                        joined by "," when there are several
//   "encode 00B7 A1A4"   a character that does not encode to the one code
//                        decoding to it ("?" when no code does)
std::string writeTable(const CodePageTable& table);
std::optional<CodePageTable> readTable(std::string_view text);

}  // namespace vistrel::text
