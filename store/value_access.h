// The row-level reads, writes and lookups the runtime makes on its views.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mkfile/mkfile.h"

namespace vistrel::text {
class CodePage;
}

namespace vistrel::store {

// The row-level reads and writes the runtime makes on its views. Property
// names and string keys match without regard to ASCII case.

// First row (from row 0) whose I property equals the value, or -1.
int findRowByInt(const mkfile::View& view, std::string_view property, int32_t value);
// Whether a stored string equals a key as the runtime compares texts: up to
// the first zero byte, ASCII letters regardless of case, and never folding
// the second byte of a double-byte character of the code page.
bool textEquals(std::string_view stored, std::string_view key, const text::CodePage& codePage);
// First row whose S property equals the text (textEquals), or -1.
int findRowByText(const mkfile::View& view, std::string_view property, std::string_view text,
                  const text::CodePage& codePage);
// The rows whose S property equals the text (textEquals), in order.
mkfile::View selectByText(const mkfile::View& view, std::string_view property, std::string_view text,
                          const text::CodePage& codePage);
// A negative row reads 0; a row at or past the end reads the last row.
int32_t readIntAt(const mkfile::View& view, std::string_view property, int row);
// The property's stored bytes as text (for S: the string); empty for a
// negative row or a view without rows.
std::string readTextAt(const mkfile::View& view, std::string_view property, int row);
void writeInt(mkfile::View& view, std::string_view property, int row, int32_t value);
void writeText(mkfile::View& view, std::string_view property, int row, std::string_view text);
// The text's bytes without a terminating zero; empty text stores zero bytes.
void writeBytesText(mkfile::View& view, std::string_view property, int row, std::string_view text);

// The type letter of a view's property, or 0 when the view lacks it.
char propertyType(const mkfile::View& view, std::string_view property);
// The index of the database's view of that name (ASCII letters regardless of case), or -1.
int viewIndex(mkfile::Storage& database, std::string_view name, const text::CodePage& codePage);
// Whether the database has a view of that name.
bool hasView(mkfile::Storage& database, std::string_view name, const text::CodePage& codePage);

// Where the bytes of the last value readTextAt read lie in its datafile
// (from the datafile's start), or -1 when that value is not in the file
// (empty, or changed since the last commit).
int32_t lastValueOffset();

}  // namespace vistrel::store
