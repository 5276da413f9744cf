// The second reading of a stored file's name: pages write names with spaces or
// non-ASCII letters as %XX escapes (and the browser escapes them itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vistrel::text {
class CodePage;
}

namespace vistrel::protocol {

// The file part of a mem: URL (in the runtime code page, without its query)
// with its %XX escapes decoded: the bytes are read as UTF-8 and converted to
// `codePage`. Nothing when the name holds no escape, or when it cannot name a
// stored file: an escape that is not two hex digits, a NUL, bytes that are not
// valid UTF-8 or that the code page cannot hold, an escaped "/" (it is part of
// a name, never a separator, and no stored name holds one) or a ".." segment.
std::optional<std::string> decodeFileName(std::string_view file, const text::CodePage& codePage);

}  // namespace vistrel::protocol
