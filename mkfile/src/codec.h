// Byte-level encodings of the datafile: variable-length integers, integer
// columns of adaptive width, the 8-byte marks at either end of a datafile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mkfile/mkfile.h"

namespace mkfile::detail {

// Reads variable-length integers from a bounded byte range; every overrun or
// out-of-range value throws Error naming what was being read.
class VarintReader {
 public:
  VarintReader(const uint8_t* begin, const uint8_t* end, const char* what) : p_(begin), end_(end), what_(what) {}
  int64_t next();
  // A non-negative value that fits in 32 bits.
  uint32_t nextSize();
  bool atEnd() const { return p_ >= end_; }
  const uint8_t* position() const { return p_; }
  std::string_view take(uint32_t count);

 private:
  [[noreturn]] void fail(const char* problem) const;
  const uint8_t* p_;
  const uint8_t* end_;
  const char* what_;
};

void putVarint(std::string& out, int64_t value);

// The width in bits of an integer column of `rows` values stored in `size`
// bytes, or -1 when no valid width gives that size.
int widthFromSize(uint32_t rows, uint32_t size);
// The byte size of a column of `rows` values of `width` bits, as Metakit writes it
// (small columns of 1-, 2- and 4-bit values get sizes that encode their width).
uint32_t sizeFromWidth(uint32_t rows, int width);
// The narrowest width that holds a 32-bit value.
int widthNeeded(int64_t value);

int64_t readPacked(const uint8_t* column, uint32_t row, int width, bool bigEndian);
void appendPacked(std::string& out, const int64_t* values, uint32_t rows, int width, bool bigEndian);

uint32_t readBE32(const uint8_t* p);
void putBE32(std::string& out, uint32_t value);

enum class MarkKind { Other, Commit, Skip, Header };
struct Mark {
  MarkKind kind = MarkKind::Other;
  uint32_t count = 0;  // bytes 1-3
  int32_t offset = 0;  // bytes 4-7
};
Mark classifyMark(const uint8_t* p);

bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace mkfile::detail
