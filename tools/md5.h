// MD5 (RFC 1321), which a Debian package's md5sums file lists its files by.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::tools {

// The digest of `bytes` as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

}  // namespace vistrel::tools
