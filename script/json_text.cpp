// Reading request bodies and writing answers in the JSON layout pages expect.
#include "script/json_text.h"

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

void appendStyledJson(const Json::Value& value, const text::CodePage& codePage, std::string& out) {
  StyledJsonWriter(codePage, out).write(value);
}

std::string writeStyledJson(const Json::Value& value, const text::CodePage& codePage) {
  std::string out;
  appendStyledJson(value, codePage, out);
  return out;
}

}  // namespace vistrel::script
