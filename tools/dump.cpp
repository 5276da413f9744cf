// vistrel-tool dump: the datafiles of a file as JSON (metakit-dump-1) or as short text.
#include "dump.h"
#include "json_out.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "mkfile/mkfile.h"
#include "text/system_path.h"

namespace vistrel::tools {

namespace {

struct Located {
  // tail is how far from the file's end this datafile ends; storage is that datafile, opened
  // there.
  int64_t tail;
  mkfile::Storage storage;
};

// The datafiles of a file, the one that ends it first.
std::vector<Located> scan(const std::string& path, int64_t tail) {
  std::vector<Located> found;
  // Each datafile found moves the next search its length further from the end. The walk goes from
  // the file's last datafile toward its start and stops at the first point that holds none.
  for (int64_t t = tail;;) {
    auto storage = mkfile::Storage::open(path, mkfile::Mode::ReadOnly, t);
    if (!storage.hasDatafile()) break;
    // verify runs before a datafile is kept, so a damaged one throws instead of being dumped.
    storage.verify();
    int64_t length = storage.length();
    found.push_back({t, std::move(storage)});
    t += length;
  }
  return found;
}

bool isUtf8(std::string_view s) {
  static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The lead byte's high bits give the number of continuation bytes: 0xxxxxxx none, 110xxxxx
    // one, 1110xxxx two, 11110xxx three. Any other lead, such as a stray continuation byte, fails.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Fails when the sequence would run past the end of the text.
    if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) return false;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // kSmallest rejects overlong forms: C0 80 decodes to 0, below 0x80 for a two-byte form, so it
    // fails. Surrogates and values above 0x10FFFF fail too.
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A text value's stored bytes up to the zero that ends them: a zero inside
// the text (which getString would stop at) is shown, not cut.
std::string_view storedText(const mkfile::View& view, int row, const std::string& property) {
  auto s = view.getBytes(row, property);
  // Only the final zero is dropped; zeros earlier in the value stay.
  if (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return s;
}

std::string hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    // High nibble first, in lower-case digits, so the byte "A" gives "41".
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Enough digits to give back the exact value, always with a point or an
// exponent so that -0.0 keeps its sign; non-finite values as strings.
std::string jsonReal(double value, int digits) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  char buf[40];
  // The caller picks the digits: 9 for 'F' values, 17 for 'D' values.
  std::snprintf(buf, sizeof buf, "%.*g", digits, value);
  std::string s = buf;
  // %g writes 3 as "3" and -0.0 as "-0". The added ".0" gives "3.0" and "-0.0", which read back as
  // reals.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string propertiesJson(const std::vector<mkfile::Property>& props) {
  std::string out = "[";
  for (size_t i = 0; i < props.size(); ++i) {
    if (i) out += ", ";
    // The type is a single character, added between quotes as it is.
    out += "{\"name\": " + jsonString(props[i].name) + ", \"type\": \"" + props[i].type + "\"";
    // A 'V' property lists its subview's properties, recursively.
    if (props[i].type == 'V') out += ", \"properties\": " + propertiesJson(props[i].subProperties);
    out += "}";
  }
  return out + "]";
}

class JsonDumper {
 public:
  // base_ is the datafile's base offset. It is added to each stored byte value's position, so
  // offsets count from the file's start.
  explicit JsonDumper(int64_t base) : base_(base) {}

  std::string rows(const mkfile::View& view, const std::string& indent) {
    // An empty view prints as "[]" on one line.
    if (view.size() == 0) return "[]";
    auto props = view.properties();
    std::string out = "[\n";
    for (int r = 0; r < view.size(); ++r) {
      out += indent + "  {";
      for (size_t p = 0; p < props.size(); ++p) {
        if (p) out += ", ";
        out += jsonString(props[p].name) + ": " + value(view, r, props[p], indent + "  ");
      }
      // A comma follows every row but the last.
      out += r + 1 < view.size() ? "},\n" : "}\n";
    }
    return out + indent + "]";
  }

 private:
  std::string value(const mkfile::View& view, int row, const mkfile::Property& p, const std::string& indent) {
    switch (p.type) {
      case 'I':
      case 'L':
        // 'I' and 'L' are both read through getLong.
        return std::to_string(view.getLong(row, p.name));
      case 'F':
        return jsonReal(view.getFloat(row, p.name), 9);
      case 'D':
        return jsonReal(view.getDouble(row, p.name), 17);
      case 'S': {
        // A zero inside goes in hex too: a JSON string holding \u0000 is not packed back.
        auto s = storedText(view, row, p.name);
        bool plain = isUtf8(s) && s.find('\0') == std::string_view::npos;
        return plain ? jsonString(s) : "{\"hex\": \"" + hex(s) + "\"}";
      }
      case 'B': {
        auto b = view.getBytes(row, p.name);
        // A byte value may have no location; its offset then prints as null and memo as false.
        auto at = view.location(row, p.name);
        return "{\"size\": " + std::to_string(b.size()) +
               ", \"offset\": " + (at ? std::to_string(base_ + at->position) : "null") +
               ", \"memo\": " + (at && at->memo ? "true" : "false") + ", \"hex\": \"" + hex(b) + "\"}";
      }
      default:
        // Any other type is read as a subview and dumped as nested rows, one indent level deeper.
        return rows(view.getSubview(row, p.name), indent);
    }
  }

  int64_t base_;
};

}  // namespace

std::string dumpJson(const std::string& path, int64_t tail) {
  std::error_code ec;
  // A file whose size cannot be read shows a file_size of 0, and the scan still runs.
  auto size = std::filesystem::file_size(text::systemPath(path), ec);
  std::string out = "{\n  \"format\": \"metakit-dump-1\",\n  \"file_size\": " + std::to_string(ec ? 0 : size) +
                    ",\n  \"datafiles\": [";
  auto datafiles = scan(path, tail);
  for (size_t d = 0; d < datafiles.size(); ++d) {
    auto& [t, storage] = datafiles[d];
    // The first datafile opens on a new line; each later one is preceded by a comma.
    out += d ? ",\n    {\n" : "\n    {\n";
    out += "      \"tail_length\": " + std::to_string(t) + ",\n";
    out += "      \"base_offset\": " + std::to_string(storage.baseOffset()) + ",\n";
    out += "      \"length\": " + std::to_string(storage.length()) + ",\n";
    out += std::string("      \"byte_order\": \"") + (storage.bigEndian() ? "big" : "little") + "\",\n";
    out += "      \"structure\": " + jsonString(storage.description()) + ",\n";
    out += "      \"views\": [";
    JsonDumper dumper(storage.baseOffset());
    for (int v = 0; v < storage.viewCount(); ++v) {
      auto view = storage.view(storage.viewName(v));
      out += v ? ",\n" : "\n";
      out += "        {\"name\": " + jsonString(storage.viewName(v)) +
             ",\n         \"properties\": " + propertiesJson(view.properties()) +
             ",\n         \"row_count\": " + std::to_string(view.size()) +
             ",\n         \"rows\": " + dumper.rows(view, "         ") + "}";
    }
    // A datafile without views closes its list as "[]".
    out += storage.viewCount() ? "\n      ]\n    }" : "]\n    }";
  }
  out += datafiles.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

namespace {

// At most `limit` bytes, cut before a UTF-8 continuation byte so that a
// shortened text in Chinese still shows whole characters.
std::string shortText(std::string_view s, size_t limit = 40) {
  size_t cut = std::min(limit, s.size());
  while (cut < s.size() && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  std::string out;
  // Bytes below 0x20 show as ".", so a value stays on one line.
  for (unsigned char c : s.substr(0, cut)) out.push_back(c < 0x20 ? '.' : static_cast<char>(c));
  if (cut < s.size()) out += "...";
  return out;
}

std::string textValue(const mkfile::View& view, int row, const mkfile::Property& p) {
  switch (p.type) {
    case 'I':
    case 'L':
      return std::to_string(view.getLong(row, p.name));
    case 'F':
    case 'D':
      // 'F' is read through getDouble but printed with 9 digits.
      return jsonReal(view.getDouble(row, p.name), p.type == 'F' ? 9 : 17);
    case 'S':
      return "\"" + shortText(storedText(view, row, p.name)) + "\"";
    case 'B': {
      auto b = view.getBytes(row, p.name);
      std::string shown = "<" + std::to_string(b.size()) + " bytes>";
      if (b.empty()) return shown;
      // Printable means valid UTF-8 with no control bytes other than newline, tab and carriage
      // return; shortText still shows those three as ".".
      bool printable = isUtf8(b) && std::none_of(b.begin(), b.end(), [](unsigned char c) {
                         return c < 0x20 && c != '\n' && c != '\t' && c != '\r';
                       });
      // Bytes that are not printable show their first eight bytes in hex, with "..." when there
      // are more.
      return shown + " " + (printable ? "\"" + shortText(b) + "\"" : hex(b.substr(0, 8)) + (b.size() > 8 ? "..." : ""));
    }
    default:
      // A subview shows only its row count.
      return "[" + std::to_string(view.getSubview(row, p.name).size()) + " rows]";
  }
}

}  // namespace

std::string dumpText(const std::string& path, int64_t tail, int rowsShown) {
  std::string out;
  auto datafiles = scan(path, tail);
  if (datafiles.empty()) return path + ": no datafile\n";
  for (auto& [t, storage] : datafiles) {
    out += "datafile at offset " + std::to_string(storage.baseOffset()) + ", " + std::to_string(storage.length()) +
           " bytes, " + (storage.bigEndian() ? "big" : "little") + "-endian, " + std::to_string(storage.viewCount()) +
           " views\n";
    for (int v = 0; v < storage.viewCount(); ++v) {
      auto view = storage.view(storage.viewName(v));
      out += "\n  " + storage.viewName(v) + "[" + view.description() + "]  " + std::to_string(view.size()) + " rows\n";
      auto props = view.properties();
      // At most rowsShown rows per view are printed; the remaining count goes on the "more" line.
      int shown = std::min(view.size(), rowsShown);
      for (int r = 0; r < shown; ++r) {
        out += "    " + std::to_string(r) + ":";
        for (const auto& p : props) out += "  " + p.name + "=" + textValue(view, r, p);
        out += "\n";
      }
      if (view.size() > shown) out += "    ... " + std::to_string(view.size() - shown) + " more\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace vistrel::tools
