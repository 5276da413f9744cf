// Code page tables: made from a build's conversions, written and read.
#include "codepage_table.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace vistrel::text {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// Uppercase hex padded to at least `digits`: hex(0x4E02, 4) is "4E02".
std::string hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// The sequence length comes from the lead byte, which keeps 0x7F >> length of its bits. For C3 A9:
// length 2, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9. A sequence cut short by the end of text
// keeps the bits read so far.
std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> result;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    result.push_back(code);
    i += length;
  }
  return result;
}

// Writes one to three bytes, enough for the BMP characters forEachBmpCharacter passes. U+4E02
// gives E4 B8 82.
std::string utf8Of(char32_t c) {
  std::string text;
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
  } else {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  text += static_cast<char>(0x80 | (c & 0x3F));
  return text;
}

std::string byteText(int byte) { return std::string(1, static_cast<char>(byte)); }

// The rows of codes: the single bytes, then each lead byte's pairs.
std::vector<std::string> rowPrefixes(const std::array<bool, 256>& leadBytes) {
  // The empty prefix comes first, so the single-byte row comes before any lead byte's row. The
  // lead rows follow in ascending order, the order both writeTable and readTable walk.
  std::vector<std::string> prefixes{""};
  for (int lead = 0; lead < 256; ++lead)
    if (leadBytes[lead]) prefixes.push_back(byteText(lead));
  return prefixes;
}

// What a code that does not decode gives: U+FFFD for its first byte, then
// the rest on its own.
std::string undecodable(const CodePageTable& table, const std::string& code) {
  // Looks up the trail byte's own decoding, so the single-byte row must already be in `decoded`;
  // .at throws otherwise.
  return code.size() == 1 ? kReplacement : kReplacement + table.decoded.at(code.substr(1));
}

// The one code each character decodes from alone; "" when several do.
std::map<char32_t, std::string> decodedFrom(const CodePageTable& table) {
  // Only codes decoding to a single character other than the replacement count. When a second code
  // decodes to the same character, the entry is cleared to "".
  std::map<char32_t, std::string> from;
  for (const auto& [code, utf8] : table.decoded) {
    const std::vector<char32_t> decoded = codePoints(utf8);
    if (decoded.size() != 1 || decoded[0] == 0xFFFD) continue;
    const auto [at, isNew] = from.emplace(decoded[0], code);
    if (!isNew) at->second.clear();
  }
  return from;
}

std::string impliedEncoding(const std::map<char32_t, std::string>& from, char32_t c) {
  const auto found = from.find(c);
  return found != from.end() && !found->second.empty() ? found->second : "?";
}

template <typename Visit>
void forEachBmpCharacter(Visit visit) {
  // Starts past ASCII and skips the surrogates D800-DFFF.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) visit(c);
}

}  // namespace

CodePageTable tableOf(const CodePage& page) {
  CodePageTable table;
  // Lead bytes go first, because rowPrefixes builds the rows from them.
  for (int byte = 0; byte < 256; ++byte) table.leadBytes[byte] = page.isLeadByte(static_cast<unsigned char>(byte));
  for (const std::string& prefix : rowPrefixes(table.leadBytes))
    for (int byte = 0; byte < 256; ++byte) {
      const std::string code = prefix + byteText(byte);
      table.decoded[code] = page.ansiToUtf8(code);
    }
  forEachBmpCharacter([&](char32_t c) { table.encoded[c] = page.utf8ToAnsi(utf8Of(c)); });
  return table;
}

std::string writeTable(const CodePageTable& table) {
  std::string text = "leads";
  // Runs of lead bytes collapse to ranges: leads 81 through FE give " 81-FE".
  for (int byte = 0; byte < 256;) {
    if (!table.leadBytes[byte]) {
      ++byte;
      continue;
    }
    const int first = byte;
    while (byte < 256 && table.leadBytes[byte]) ++byte;
    text += " " + hex(first, 2) + "-" + hex(byte - 1, 2);
  }
  text += "\n";

  // Starting at 0xFFFFFFFF means last + 1 wraps to 0, so a first entry of U+0000 is written as
  // "+". `last` carries across rows, and readTable starts the same way.
  char32_t last = 0xFFFFFFFF;
  for (const std::string& prefix : rowPrefixes(table.leadBytes)) {
    text += prefix.empty() ? "00:" : hex(static_cast<unsigned char>(prefix[0]), 2) + ":";
    for (int byte = 0; byte < 256; ++byte) {
      const std::string code = prefix + byteText(byte);
      const std::string& utf8 = table.decoded.at(code);
      const std::vector<char32_t> decoded = codePoints(utf8);
      // Tested before "+", so a replacement followed by the trail byte's own decoding is always
      // written as "-".
      if (utf8 == undecodable(table, code)) {
        text += " -";
      } else if (decoded.size() == 1 && decoded[0] == last + 1) {
        text += " +";
        last = decoded[0];
      } else {
        for (size_t i = 0; i < decoded.size(); ++i) text += (i == 0 ? " " : ",") + hex(decoded[i], 4);
        last = decoded.empty() ? last : decoded.back();
      }
    }
    text += "\n";
  }

  // Only characters whose encoding differs from the one code decoding to them are listed;
  // readTable rebuilds the implied ones and then applies these.
  const auto from = decodedFrom(table);
  for (const auto& [c, encoded] : table.encoded) {
    if (encoded == impliedEncoding(from, c)) continue;
    text += "encode " + hex(c, 4) + " ";
    if (encoded == "?") text += "?";
    for (unsigned char byte : encoded == "?" ? std::string() : encoded) text += hex(byte, 2);
    text += "\n";
  }
  return text;
}

std::optional<CodePageTable> readTable(std::string_view text) {
  CodePageTable table;
  std::istringstream lines{std::string(text)};
  std::string word;
  // `>>` stops after "leads", so the first getline reads the rest of that line, the ranges. The
  // loop breaks after that one line.
  if (!(lines >> word) || word != "leads") return std::nullopt;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream ranges(line);
    for (std::string range; ranges >> range;) {
      unsigned first, lastLead;
      // Each range reads like "81-FE".
      if (std::sscanf(range.c_str(), "%2X-%2X", &first, &lastLead) != 2) return std::nullopt;
      for (unsigned byte = first; byte <= lastLead && byte < 256; ++byte) table.leadBytes[byte] = true;
    }
    break;
  }

  char32_t last = 0xFFFFFFFF;
  for (const std::string& prefix : rowPrefixes(table.leadBytes)) {
    std::string row;
    // A row label is three characters, like "81:"; its digits are not compared with the prefix.
    if (!(lines >> row) || row.size() != 3 || row[2] != ':') return std::nullopt;
    for (int byte = 0; byte < 256; ++byte) {
      const std::string code = prefix + byteText(byte);
      std::string entry;
      if (!(lines >> entry)) return std::nullopt;
      if (entry == "-") {
        // Relies on the single-byte row having been read first, as rowPrefixes orders it.
        table.decoded[code] = undecodable(table, code);
        continue;
      }
      std::string utf8;
      std::istringstream points(entry);
      for (std::string point; std::getline(points, point, ',');) {
        // "+" is one past the previous code point, even across rows and inside comma lists.
        last = point == "+" ? last + 1 : static_cast<char32_t>(std::stoul(point, nullptr, 16));
        utf8 += utf8Of(last);
      }
      table.decoded[code] = utf8;
    }
  }

  const auto from = decodedFrom(table);
  // Implied encodings fill every character first; the encode lines below then override them.
  forEachBmpCharacter([&](char32_t c) { table.encoded[c] = impliedEncoding(from, c); });
  for (std::string encodeWord, character, bytes; lines >> encodeWord >> character >> bytes;) {
    if (encodeWord != "encode") return std::nullopt;
    std::string encoded = bytes == "?" ? "?" : "";
    // Pairs of hex digits become bytes: "A1A4" gives A1 then A4.
    for (size_t i = 0; bytes != "?" && i + 1 < bytes.size(); i += 2)
      encoded += static_cast<char>(std::stoul(bytes.substr(i, 2), nullptr, 16));
    table.encoded[static_cast<char32_t>(std::stoul(character, nullptr, 16))] = encoded;
  }
  return table;
}

}  // namespace vistrel::text
