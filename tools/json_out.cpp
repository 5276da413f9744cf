// JSON strings and base64 for the tool's output.
#include "json_out.h"

#include <cstdio>

namespace vistrel::tools {

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  // Reading each byte as unsigned char keeps bytes from 0x80 up out of the c < 0x20 branch, which
  // a signed char would send there as negative.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string base64(std::string_view bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of three bytes, the last one rounded up, takes four digits: 4 bytes give (4+2)/3*4
  // = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Writing i + 2 < size, not i < size - 2, keeps an input shorter than two bytes from wrapping
  // round.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(v >> shift) & 63]);
  }
  // One or two bytes are left over and are padded with "=". Tracing "M" (0x4D): its top six bits
  // give 19 ("T"), its last two bits shifted up give 16 ("Q"), so the result is "TQ==".
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace vistrel::tools
