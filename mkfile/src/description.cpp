// Parsing and writing structure descriptions such as "box_files[id:I,filename:S,data:B]".
#include "description.h"

#include "codec.h"
#include "mkfile/mkfile.h"

namespace mkfile::detail {

namespace {

// Deep enough for any real structure, shallow enough for the stack.
constexpr int kMaxDepth = 64;

// Recursive descent over text_ with a single cursor pos_. Each list reads fields separated by
// commas and each bracketed list is one level deeper, so one parser object serves one text.
class DescriptionParser {
 public:
  explicit DescriptionParser(std::string_view text) : text_(text) {}

  Fields parseAll() {
    Fields fields = parseList(0);
    // parseList at depth 0 only stops early at a ']' that closes nothing, so any text left means
    // an unmatched bracket. For example, "a:I]b" parses a, stops at ']', and fails here.
    if (pos_ != text_.size()) fail("unexpected ']'");
    return fields;
  }

 private:
  [[noreturn]] void fail(const std::string& problem) const {
    // The description is quoted only up to its first 200 characters, so a huge text cannot swell
    // the message.
    throw Error("bad structure description \"" + std::string(text_.substr(0, 200)) + "\": " + problem);
  }

  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  Fields parseList(int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    Fields fields;
    // An empty text, or an empty bracket pair such as "a[]", yields no fields rather than one
    // field with an empty name.
    if (pos_ == text_.size() || at(']')) return fields;
    for (;;) {
      Field field = parseField(depth);
      // A later name equal to an earlier one, ignoring case, is parsed and then dropped, so the
      // first spelling and type win. For example, "a:I,A:S" gives the single field a:I.
      if (findField(fields, field.name) < 0) fields.push_back(std::move(field));
      if (!at(',')) break;
      ++pos_;
    }
    return fields;
  }

  Field parseField(int depth) {
    Field field;
    // The name runs to the next delimiter and may be empty; without one it runs to the end of the
    // text.
    size_t end = text_.find_first_of(",[]:", pos_);
    if (end == std::string_view::npos) end = text_.size();
    field.name = std::string(text_.substr(pos_, end - pos_));
    pos_ = end;
    if (at(':')) {
      ++pos_;
      if (pos_ == text_.size()) fail("a type letter is missing");
      // Only the first letter after ':' counts. The rest, up to the next ',', '[' or ']', is
      // skipped, so "x:Int" reads as I.
      field.type = typeFromLetter(text_[pos_]);
      size_t next = text_.find_first_of(",[]", pos_);
      pos_ = next == std::string_view::npos ? text_.size() : next;
    }
    // A bracket makes the field a subview whatever letter came before, so "x:S[y:I]" becomes x
    // with the subfield y:I.
    if (at('[')) {
      ++pos_;
      if (at('^')) fail("recursive subviews are not supported");
      field.type = 'V';
      field.sub = std::make_shared<const Fields>(parseList(depth + 1));
      if (!at(']')) fail("a ']' is missing");
      ++pos_;
    } else if (field.type == 'V') {
      field.sub = std::make_shared<const Fields>();
    }
    return field;
  }

  static char typeFromLetter(char letter) {
    // Only ASCII lowercase letters are raised, by subtracting 32; other bytes pass unchanged to
    // the switch.
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
    switch (upper) {
      case 'I':
      case 'L':
      case 'F':
      case 'D':
      case 'S':
      case 'B':
      case 'V':
        return upper;
      case 'M':
        return 'B';
      default:
        return 'I';
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Fields parseFields(std::string_view text) { return DescriptionParser(text).parseAll(); }

std::string formatField(const Field& field) {
  // Relies on every V field having a non-null sub, which parseField guarantees for parsed fields.
  if (field.type == 'V') return field.name + "[" + formatFields(*field.sub) + "]";
  return field.name + ":" + field.type;
}

std::string formatFields(const Fields& fields) {
  std::string out;
  for (const Field& f : fields) {
    // Commas go only between fields, so an empty list formats as an empty string.
    if (!out.empty()) out.push_back(',');
    out += formatField(f);
  }
  return out;
}

int findField(const Fields& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (equalsNoCase(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace mkfile::detail
