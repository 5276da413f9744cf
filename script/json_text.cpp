// Reading request bodies and writing answers in the JSON layout pages expect.
#include "script/json_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "text/codepage.h"

namespace vistrel::script {
namespace {

// StyledWriter's layout constants.
constexpr size_t kRightMargin = 74;
constexpr size_t kIndentSize = 3;
// No double-byte code page (GBK, Big5, Shift-JIS, UHC) has a trail byte below
// this, so the quote and the control bytes are never part of a character.
constexpr unsigned char kLowestTrailByte = 0x40;

void appendQuoted(const char* begin, const char* end, const text::CodePage& codePage, std::string& to) {
  static constexpr char kHex[] = "0123456789abcdef";
  to += '"';
  const char* run = begin;  // start of bytes not yet copied
  for (const char* p = begin; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (codePage.isLeadByte(c) && p + 1 != end) {
      const auto next = static_cast<unsigned char>(p[1]);
      if (next >= kLowestTrailByte) {
        ++p;  // one character, copied whole, even when its trail is "\\"
        continue;
      }
      if (next < 0x20 || next == '"') {
        // A lead byte without its trail would pair with the backslash
        // of the escape that follows and swallow it when the answer is
        // converted; it stands for no character, so it becomes "?".
        to.append(run, p);
        to += '?';
        run = p + 1;
      }
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    to.append(run, p);
    run = p + 1;
    switch (c) {
      case '"':
        to += "\\\"";
        break;
      case '\\':
        to += "\\\\";
        break;
      case '\b':
        to += "\\b";
        break;
      case '\f':
        to += "\\f";
        break;
      case '\n':
        to += "\\n";
        break;
      case '\r':
        to += "\\r";
        break;
      case '\t':
        to += "\\t";
        break;
      default:
        to += "\\u00";
        to += kHex[c >> 4];
        to += kHex[c & 0xF];
    }
  }
  to.append(run, end);
  to += '"';
}

template <typename Integer>
void appendInteger(Integer value, std::string& to) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  to.append(buffer, result.ptr);
}

bool isNonEmptyContainer(const Json::Value& value) { return (value.isArray() || value.isObject()) && !value.empty(); }

// Everything but a non-empty array or object: it always takes one line.
void appendInline(const Json::Value& value, const text::CodePage& codePage, std::string& to) {
  switch (value.type()) {
    case Json::nullValue:
      to += "null";
      break;
    case Json::intValue:
      appendInteger(value.asLargestInt(), to);
      break;
    case Json::uintValue:
      appendInteger(value.asLargestUInt(), to);
      break;
    // jsoncpp's own formatting: 17 significant digits, ".0" on whole numbers,
    // "null" and +-1e+9999 for NaN and the infinities.
    case Json::realValue:
      to += Json::valueToString(value.asDouble());
      break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end)) appendQuoted(begin, end, codePage, to);
      break;
    }
    case Json::booleanValue:
      to += value.asBool() ? "true" : "false";
      break;
    case Json::arrayValue:
      to += "[]";
      break;
    case Json::objectValue:
      to += "{}";
      break;
  }
}

// A port of StyledWriter's algorithm onto an output string we append to, so
// the layout matches it byte for byte, including its rule that text ending
// in a blank (after an indent or " : ") is already indented.
class StyledJsonWriter {
 public:
  StyledJsonWriter(const text::CodePage& codePage, std::string& out)
      : codePage_(codePage), out_(out), start_(out.size()) {}

  void write(const Json::Value& root) {
    writeValue(root);
    out_ += '\n';
  }

 private:
  void writeValue(const Json::Value& value) {
    if (value.isArray() && !value.empty()) {
      writeArray(value);
    } else if (value.isObject() && !value.empty()) {
      writeObject(value);
    } else {
      appendInline(value, codePage_, out_);
    }
  }

  void writeObject(const Json::Value& value) {
    writeWithIndent("{");
    indent();
    const Json::ArrayIndex count = value.size();
    Json::ArrayIndex index = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
      const char* nameEnd = nullptr;
      const char* name = it.memberName(&nameEnd);
      writeIndent();
      appendQuoted(name, nameEnd, codePage_, out_);
      out_ += " : ";
      writeValue(*it);
      if (++index != count) out_ += ',';
    }
    unindent();
    writeWithIndent("}");
  }

  void writeArray(const Json::Value& value) {
    const Json::ArrayIndex size = value.size();
    bool multiLine = size * 3 >= kRightMargin;
    for (Json::ArrayIndex i = 0; i < size && !multiLine; ++i) multiLine = isNonEmptyContainer(value[i]);

    // Only short arrays of one-line values are rendered ahead, to measure
    // whether they fit on one line; the rest is written straight out.
    std::vector<std::string> children;
    if (!multiLine) {
      children.resize(size);
      size_t lineLength = 4 + (size - 1) * 2;  // "[ " + ", " * (n - 1) + " ]"
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        appendInline(value[i], codePage_, children[i]);
        lineLength += children[i].size();
      }
      multiLine = lineLength >= kRightMargin;
    }

    if (!multiLine) {
      out_ += "[ ";
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i > 0) out_ += ", ";
        out_ += children[i];
      }
      out_ += " ]";
      return;
    }
    writeWithIndent("[");
    indent();
    // jsoncpp keeps array items in a map: walk it rather than index it.
    Json::ArrayIndex i = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++i) {
      if (!children.empty()) {
        writeWithIndent(children[i]);
      } else {
        writeIndent();
        writeValue(*it);
      }
      if (i + 1 != size) out_ += ',';
    }
    unindent();
    writeWithIndent("]");
  }

  void writeIndent() {
    if (out_.size() > start_) {
      const char last = out_.back();
      if (last == ' ') return;
      if (last != '\n') out_ += '\n';
    }
    out_.append(depth_ * kIndentSize, ' ');
  }

  void writeWithIndent(std::string_view text) {
    writeIndent();
    out_ += text;
  }

  void indent() { ++depth_; }
  void unindent() { --depth_; }

  const text::CodePage& codePage_;
  std::string& out_;
  const size_t start_;
  size_t depth_ = 0;
};

}  // namespace

std::optional<Json::Value> parseRequestJson(std::string_view text) {
  static constexpr char kEmpty[] = "";
  const char* begin = text.empty() ? kEmpty : text.data();
  Json::Reader reader;
  Json::Value root;
  try {
    if (!reader.parse(begin, begin + text.size(), root, /*collectComments=*/false)) return std::nullopt;
  } catch (const Json::Exception&) {
    // The reader throws rather than fails past 1000 levels of nesting.
    return std::nullopt;
  }
  return root;
}

namespace {

// The bytes between the quotes of a string token of a request body.
struct StringToken {
  size_t begin;  // just after the opening quote
  size_t end;    // at the closing quote
};

// Names the large members in the skeleton the reader parses; a body that
// holds this text anywhere is read the usual way.
constexpr std::string_view kLargeMemberMark = "vistrel:large-member:";

// The large string tokens of `text`, or nothing when the fast way does not
// apply: a comment (a quote inside one would mislead this scan), a string
// left open, or a large member name.
std::optional<std::vector<StringToken>> largeStringTokens(std::string_view text, size_t largeBytes) {
  std::vector<StringToken> large;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '/') return std::nullopt;
    if (text[at] != '"') continue;
    size_t end = at + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size()) return std::nullopt;
    if (end - (at + 1) >= largeBytes) {
      size_t next = text.find_first_not_of(" \t\r\n", end + 1);
      if (next != std::string_view::npos && text[next] == ':') return std::nullopt;
      large.push_back({at + 1, end});
    }
    at = end;
  }
  return large;
}

std::optional<unsigned> fourHexDigits(std::string_view text, size_t& at) {
  if (text.size() - at < 4) return std::nullopt;
  unsigned value = 0;
  for (size_t i = 0; i < 4; ++i) {
    char c = text[at + i];
    unsigned digit = c >= '0' && c <= '9'   ? c - '0'
                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : 16;
    if (digit == 16) return std::nullopt;
    value = value * 16 + digit;
  }
  at += 4;
  return value;
}

// The code point of a \u escape whose digits start at `at` (a high surrogate
// takes the \u escape after it as its second half, as the reader does).
std::optional<unsigned> unicodeEscape(std::string_view text, size_t& at) {
  std::optional<unsigned> first = fourHexDigits(text, at);
  if (!first || *first < 0xD800 || *first > 0xDBFF) return first;
  if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  at += 2;
  std::optional<unsigned> second = fourHexDigits(text, at);
  if (!second) return std::nullopt;
  return 0x10000 + ((*first & 0x3FF) << 10) + (*second & 0x3FF);
}

// Appends the code point as UTF-8 at `out`, as the reader encodes it.
void putUtf8(char* data, size_t& out, unsigned cp) {
  auto put = [&](unsigned byte) { data[out++] = static_cast<char>(byte); };
  if (cp <= 0x7F) {
    put(cp);
  } else if (cp <= 0x7FF) {
    put(0xC0 | (cp >> 6)), put(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    put(0xE0 | (cp >> 12)), put(0x80 | ((cp >> 6) & 0x3F)), put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18)), put(0x80 | ((cp >> 12) & 0x3F)), put(0x80 | ((cp >> 6) & 0x3F)), put(0x80 | (cp & 0x3F));
  }
}

// Decodes the token's escapes where it lies (the decoded text is never
// longer than what it came from) and returns its decoded length. With
// `data` null it only checks: nothing when the reader would refuse an escape.
std::optional<size_t> decodeInPlace(std::string_view text, StringToken token, char* data) {
  char scratch[4];
  size_t out = token.begin;
  for (size_t at = token.begin; at < token.end;) {
    char c = text[at++];
    if (c != '\\') {
      if (data) data[out] = c;
      ++out;
      continue;
    }
    char escape = text[at++];
    static constexpr std::string_view kEscapes = "\"/\\bfnrt";
    static constexpr std::string_view kMeanings = "\"/\\\b\f\n\r\t";
    if (size_t i = kEscapes.find(escape); i != std::string_view::npos) {
      if (data) data[out] = kMeanings[i];
      ++out;
    } else if (escape == 'u') {
      std::optional<unsigned> cp = unicodeEscape(text.substr(0, token.end), at);
      if (!cp) return std::nullopt;
      size_t length = 0;
      putUtf8(scratch, length, *cp);
      if (data) std::copy_n(scratch, length, data + out);
      out += length;
    } else {
      return std::nullopt;
    }
  }
  return out - token.begin;
}

// Puts the decoded large members in place of their marks.
void fillLargeMembers(Json::Value& value, const std::string& body, const std::vector<StringToken>& tokens,
                      const std::vector<size_t>& lengths) {
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    std::string_view text(begin, end - begin);
    if (text.substr(0, kLargeMemberMark.size()) != kLargeMemberMark) return;
    size_t index = 0;
    text.remove_prefix(kLargeMemberMark.size());
    std::from_chars(text.data(), text.data() + text.size(), index);
    const char* decoded = body.data() + tokens[index].begin;
    value = Json::Value(decoded, decoded + lengths[index]);
  } else if (value.isArray() || value.isObject()) {
    for (Json::Value& item : value) fillLargeMembers(item, body, tokens, lengths);
  }
}

}  // namespace

std::optional<Json::Value> parseRequestBody(std::string body, size_t largeMemberBytes) {
  std::optional<std::vector<StringToken>> tokens = largeStringTokens(body, largeMemberBytes);
  if (!tokens || tokens->empty() || body.find(kLargeMemberMark) != std::string::npos) return parseRequestJson(body);
  for (StringToken token : *tokens)
    if (!decodeInPlace(body, token, nullptr)) return parseRequestJson(body);

  // The body without its large members, each named by its mark, read as usual.
  std::string skeleton;
  size_t from = 0;
  for (size_t i = 0; i < tokens->size(); ++i) {
    skeleton.append(body, from, (*tokens)[i].begin - from);
    skeleton += kLargeMemberMark;
    skeleton += std::to_string(i);
    from = (*tokens)[i].end;
  }
  skeleton.append(body, from);
  std::optional<Json::Value> value = parseRequestJson(skeleton);
  if (!value) return value;

  std::vector<size_t> lengths;
  for (StringToken token : *tokens) lengths.push_back(*decodeInPlace(body, token, body.data()));
  fillLargeMembers(*value, body, *tokens, lengths);
  return value;
}

void appendStyledJson(const Json::Value& value, const text::CodePage& codePage, std::string& out) {
  StyledJsonWriter(codePage, out).write(value);
}

std::string writeStyledJson(const Json::Value& value, const text::CodePage& codePage) {
  std::string out;
  appendStyledJson(value, codePage, out);
  return out;
}

}  // namespace vistrel::script
