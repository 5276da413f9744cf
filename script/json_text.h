// The JSON text of script calls: how request bodies are read and answers laid out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

namespace vistrel::text {
class CodePage;
}

namespace vistrel::script {

// Parses a request body the way requests have always been read: jsoncpp's
// Json::Reader in its default mode, so "//" and "/* */" comments are allowed
// and any JSON value may be the root.  Returns nothing for text that is not a
// JSON document, including nesting deeper than the reader's limit, where the
// reader throws instead of failing.  Comments are dropped, not kept on values.
std::optional<Json::Value> parseRequestJson(std::string_view text);

// Strings of at least this many bytes, as written, are large members.
inline constexpr size_t kLargeMemberBytes = size_t{1} << 20;

// The same reading of a whole request body, which it consumes: large string
// members are decoded where they lie in the body and copied into the value
// from there, so a large member is held twice at the most (body and value)
// instead of three times (body, jsoncpp's decoded text and value). Anything
// the fast way does not cover (a comment, a large member name, an escape the
// reader would refuse) is read as parseRequestJson reads it.
std::optional<Json::Value> parseRequestBody(std::string body, size_t largeMemberBytes = kLargeMemberBytes);

// Writes `value` in the layout of Json::StyledWriter: three-space indent,
// members one per line in byte order of their names as " : " pairs, arrays
// of scalars on one "[ a, b ]" line while they fit the writer's right margin
// of 74, a newline at the end.  Unlike StyledWriter, string bytes from 0x80
// up are written as they are: our texts are in the runtime code page (often
// a double-byte one), and reading them as UTF-8 to escape them garbles them.
// The quote, the backslash and the control bytes are escaped as StyledWriter
// escapes them, except that the second byte of a double-byte character of
// `codePage` is never escaped: GBK and Shift-JIS use 0x5C ("\\") there, and
// escaping it would split the character and break the JSON text once it is
// converted to UTF-8.  For the same reason a lead byte that is followed by a
// quote or a control byte, and so by an escape, is written as "?".  Comments
// attached to values are not written.
std::string writeStyledJson(const Json::Value& value, const text::CodePage& codePage);

// The same, appended to `out`; the work is linear in the size of the text.
void appendStyledJson(const Json::Value& value, const text::CodePage& codePage, std::string& out);

}  // namespace vistrel::script
