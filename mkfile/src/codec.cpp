// Byte-level encodings of the datafile: variable-length integers, packed integer columns, marks.
#include "codec.h"

#include <cstring>

namespace mkfile::detail {

// Every decoding error goes through here, so the message always starts with "damaged datafile:"
// and ends with the reader's subject.
void VarintReader::fail(const char* problem) const {
  throw Error(std::string("damaged datafile: ") + problem + " in " + what_);
}

// A zero byte first marks a negative number. Then come 7-bit groups, most significant first, and
// the group with the high bit set ends the number. For example, 0x02 0xAC reads as (2 << 7) | 44 =
// 300.
int64_t VarintReader::next() {
  if (p_ >= end_) fail("a number runs past its end");
  bool negative = false;
  if (*p_ == 0) {
    negative = true;
    ++p_;
  }
  uint64_t value = 0;
  for (int bytes = 0;; ++bytes) {
    if (p_ >= end_) fail("a number runs past its end");
    // Five groups already carry 35 bits, more than the 32-bit range accepted below.
    if (bytes == 5) fail("a number is too long");
    uint8_t b = *p_++;
    value = (value << 7) | (b & 0x7F);
    if (b & 0x80) break;
  }
  if (value > 0xFFFFFFFFu) fail("a number is out of range");
  // The sign byte maps a magnitude v to -v-1, so 0x00 0x80 is -1 and zero has only one encoding.
  return negative ? -static_cast<int64_t>(value) - 1 : static_cast<int64_t>(value);
}

uint32_t VarintReader::nextSize() {
  int64_t v = next();
  if (v < 0 || v > 0x7FFFFFFF) fail("a size or position is out of range");
  return static_cast<uint32_t>(v);
}

std::string_view VarintReader::take(uint32_t count) {
  // The check comes before the view is built; the returned view points into the reader's bytes and
  // does not copy them.
  if (static_cast<size_t>(end_ - p_) < count) fail("a text runs past its end");
  std::string_view text(reinterpret_cast<const char*>(p_), count);
  p_ += count;
  return text;
}

// This mirrors VarintReader::next: 300 finds shift 7, emits 0x02, then 0x80 | 44. A value of -5
// emits 0x00, then 0x84 for magnitude 4.
void putVarint(std::string& out, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    out.push_back('\0');
    magnitude = static_cast<uint64_t>(-(value + 1));
  }
  int shift = 0;
  while (shift + 7 < 64 && (magnitude >> (shift + 7)) != 0) shift += 7;
  for (; shift > 0; shift -= 7) out.push_back(static_cast<char>((magnitude >> shift) & 0x7F));
  out.push_back(static_cast<char>(0x80 | (magnitude & 0x7F)));
}

namespace {
// Widths of columns of 1 to 7 rows and 1 to 6 bytes; 0 marks sizes Metakit never writes.
constexpr int8_t kSmallWidths[7][6] = {
    {8, 16, 1, 32, 2, 4}, {4, 8, 1, 16, 2, 0}, {2, 4, 8, 1, 0, 16}, {2, 4, 0, 8, 1, 0},
    {1, 2, 4, 0, 8, 0},   {1, 2, 4, 0, 0, 8},  {1, 2, 0, 4, 0, 0},
};
// Sizes of columns of 1 to 4 rows of 1-, 2- and 4-bit values.
constexpr uint8_t kSmallSizes[3][4] = {{3, 3, 4, 5}, {5, 5, 1, 1}, {6, 1, 2, 2}};

bool isValidWidth(uint64_t w) {
  return w == 0 || w == 1 || w == 2 || w == 4 || w == 8 || w == 16 || w == 32 || w == 64;
}
}  // namespace

// Sizes of at most 6 bytes for at most 7 rows come from the table; otherwise the width is bits per
// row, truncated. For example, 13 one-bit rows fill 2 bytes, and 16 / 13 gives width 1. Size 0
// means width 0 for any row count.
int widthFromSize(uint32_t rows, uint32_t size) {
  if (size == 0) return 0;
  if (rows == 0) return -1;
  if (rows <= 7 && size <= 6) {
    int w = kSmallWidths[rows - 1][size - 1];
    return w == 0 ? -1 : w;
  }
  uint64_t w = (static_cast<uint64_t>(size) * 8) / rows;
  return isValidWidth(w) ? static_cast<int>(w) : -1;
}

// Small columns get sizes that encode their width: 2 rows of 2 bits take 5 bytes, and
// widthFromSize(2, 5) looks that up as width 2. Larger columns round their bits up to whole bytes.
uint32_t sizeFromWidth(uint32_t rows, int width) {
  if (width == 0 || rows == 0) return 0;
  if (rows <= 4 && width <= 4) return kSmallSizes[width == 1 ? 0 : width == 2 ? 1 : 2][rows - 1];
  return static_cast<uint32_t>((static_cast<uint64_t>(rows) * width + 7) / 8);
}

// Negative values never fit the unsigned 1-, 2- and 4-bit widths, so they start at 8.
int widthNeeded(int64_t v) {
  if (v == 0) return 0;
  if (v == 1) return 1;
  if (v >= 2 && v <= 3) return 2;
  if (v >= 4 && v <= 15) return 4;
  if (v >= -128 && v <= 127) return 8;
  if (v >= -32768 && v <= 32767) return 16;
  return 32;
}

// Sub-byte widths pack from the least significant bit and read back unsigned; 8-, 16- and 32-bit
// values are sign-extended. For example, width 4, row 3 is the high nibble of byte 1.
int64_t readPacked(const uint8_t* c, uint32_t row, int width, bool big) {
  switch (width) {
    case 0:
      return 0;
    case 1:
      return (c[row >> 3] >> (row & 7)) & 1;
    case 2:
      return (c[row >> 2] >> ((row & 3) * 2)) & 3;
    case 4:
      return (c[row >> 1] >> ((row & 1) * 4)) & 15;
    case 8:
      return static_cast<int8_t>(c[row]);
    case 16: {
      const uint8_t* p = c + size_t(row) * 2;
      return static_cast<int16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
    }
    case 32: {
      const uint8_t* p = c + size_t(row) * 4;
      uint32_t v = big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                       : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
      return static_cast<int32_t>(v);
    }
    // Width 64, and any width not listed above.
    default: {
      const uint8_t* p = c + size_t(row) * 8;
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | p[big ? i : 7 - i];
      return static_cast<int64_t>(v);
    }
  }
}

// The zero fill is needed because sub-byte values are ORed into place. It also pads the
// table-given sizes of small columns, which can exceed the bits used.
void appendPacked(std::string& out, const int64_t* values, uint32_t rows, int width, bool big) {
  size_t start = out.size();
  out.resize(start + sizeFromWidth(rows, width), '\0');
  auto* c = reinterpret_cast<uint8_t*>(out.data() + start);
  for (uint32_t r = 0; r < rows; ++r) {
    uint64_t v = static_cast<uint64_t>(values[r]);
    switch (width) {
      case 0:
        break;
      case 1:
        c[r >> 3] |= (v & 1) << (r & 7);
        break;
      case 2:
        c[r >> 2] |= (v & 3) << ((r & 3) * 2);
        break;
      case 4:
        c[r >> 1] |= (v & 15) << ((r & 1) * 4);
        break;
      // Each value is truncated to its low width/8 bytes, which are written least significant
      // first, or reversed for big-endian.
      default: {
        int bytes = width / 8;
        uint8_t* p = c + size_t(r) * bytes;
        for (int i = 0; i < bytes; ++i) p[big ? bytes - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
  }
}

uint32_t readBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void putBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// Byte 0 gives the kind, bytes 1-3 a 24-bit count, and bytes 4-7 a signed offset. The commit test
// runs first, so a 0x80 mark with a nonzero count is never a skip.
Mark classifyMark(const uint8_t* p) {
  Mark m;
  m.count = uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  m.offset = static_cast<int32_t>(readBE32(p + 4));
  if (p[0] == 0x80 && m.count > 0 && m.offset > 0) {
    m.kind = MarkKind::Commit;
  } else if (m.offset > 0 && ((p[0] == 0x80 && m.count == 0) || (p[0] & 0xF0) == 0x90)) {
    m.kind = MarkKind::Skip;
  } else if ((p[0] == 0x4A || p[0] == 0x4C) && (p[0] ^ p[1]) == 0x06 && p[2] == 0x1A && !(p[3] & 0x40)) {
    m.kind = MarkKind::Header;
  }
  return m;
}

// Bytes that differ only in bit 0x20 match only when they are ASCII letters, so '@' and '`' stay
// unequal.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x != y && (x | 0x20) != (y | 0x20)) return false;
    if (x != y && !((x | 0x20) >= 'a' && (x | 0x20) <= 'z')) return false;
  }
  return true;
}

}  // namespace mkfile::detail
