// vistrel-tool pack --json: datafiles built from their JSON dump form.
#include "pack_json.h"

#include <json/json.h>

#include <bit>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "mkfile/memory_file.h"
#include "mkfile/mkfile.h"

namespace vistrel::tools {

namespace {

// Every problem in the document ends here, so each message starts with the path of the value at
// fault, such as "datafiles[0].pages[2].title: missing value".
[[noreturn]] void bad(const std::string& where, const std::string& problem) {
  throw std::runtime_error(where + ": " + problem);
}

// Two digits make each byte, the first the high four bits: "4a" gives 0x4A. Odd length or any
// other character throws, and "" gives no bytes.
std::string fromHex(const std::string& where, const std::string& hex) {
  if (hex.size() % 2) bad(where, "hex text of odd length");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto digit = [&](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      bad(where, "not a hex digit");
    };
    out.push_back(static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  }
  return out;
}

// JSON has no literal for NaN or the infinities, so the dump writes them as these three strings;
// any other string or kind of value throws.
double realFrom(const std::string& where, const Json::Value& v) {
  if (v.isNumeric()) return v.asDouble();
  if (v.isString()) {
    if (v.asString() == "NaN") return NAN;
    if (v.asString() == "Infinity") return INFINITY;
    if (v.asString() == "-Infinity") return -INFINITY;
  }
  bad(where, "expected a number");
}

std::string describe(const Json::Value& properties, const std::string& where) {
  if (!properties.isArray()) bad(where, "\"properties\" must be an array");
  std::string out;
  for (const auto& p : properties) {
    if (!out.empty()) out += ",";
    std::string name = p["name"].asString();
    std::string type = p["type"].asString();
    if (type == "V")
      out += name + "[" + describe(p["properties"], where + "." + name) + "]";
    else
      out += name + ":" + type;
  }
  return out;
}

// A text value is a JSON string, or {"hex": ...} for bytes that are not
// UTF-8 or hold a zero; stored with the zero that ends a text. A JSON string
// may not hold \u0000, which would end the stored text early.
void setText(mkfile::View& view, int row, const std::string& name, const Json::Value& v, const std::string& where) {
  if (v.isString()) {
    std::string text = v.asString();
    if (text.find('\0') != std::string::npos)
      bad(where, "a text value cannot hold \\u0000 (a zero byte ends a stored text); give it as {\"hex\": ...}");
    view.setString(row, name, text);
    return;
  }
  std::string bytes = fromHex(where, v["hex"].asString());
  // An empty hex text stays empty; any other gets the zero that ends a stored text, as setString
  // would add.
  if (!bytes.empty()) bytes.push_back('\0');
  view.setBytes(row, name, bytes);
}

void fillRows(mkfile::View view, const Json::Value& properties, const Json::Value& rows, const std::string& where) {
  if (!rows.isArray()) bad(where, "\"rows\" must be an array");
  // All rows are inserted first, so each set call below writes into a row that already exists.
  view.insertRows(0, static_cast<int>(rows.size()));
  for (Json::ArrayIndex r = 0; r < rows.size(); ++r) {
    const Json::Value& row = rows[r];
    for (const auto& p : properties) {
      std::string name = p["name"].asString();
      std::string at = where + "[" + std::to_string(r) + "]." + name;
      const Json::Value& v = row[name];
      if (v.isNull()) bad(at, "missing value");
      // Only the first character of the type is read; an empty type gives the zero character and
      // falls to the default case.
      switch (p["type"].asString()[0]) {
        case 'I':
          view.setInt(r, name, v.asInt());
          break;
        case 'L':
          // A value above the int64 range is kept as the same 64 bits, so 18446744073709551615 is
          // stored as -1.
          view.setLong(r, name, v.isUInt64() && !v.isInt64() ? static_cast<int64_t>(v.asUInt64()) : v.asInt64());
          break;
        case 'F':
          view.setFloat(r, name, static_cast<float>(realFrom(at, v)));
          break;
        case 'D':
          view.setDouble(r, name, realFrom(at, v));
          break;
        case 'S':
          setText(view, r, name, v, at);
          break;
        case 'B':
          view.setBytes(r, name, fromHex(at, v["hex"].asString()));
          break;
        case 'V':
          // A nested view is filled from its own property list and from the JSON array at this
          // row's value.
          fillRows(view.getSubview(r, name), p["properties"], v, at);
          break;
        default:
          bad(at, "unknown type");
      }
    }
  }
}

std::string packDatafile(const Json::Value& datafile, const std::string& where) {
  auto file = std::make_unique<mkfile::MemoryFile>();
  // The raw pointer is kept because the storage takes ownership; it stays valid while `storage`
  // lives and is read once the commit is done.
  mkfile::MemoryFile* bytes = file.get();
  mkfile::Storage storage(std::move(file));
  // Any byte_order but "big", an absent one included, gives little-endian.
  storage.setBigEndian(datafile["byte_order"].asString() == "big");
  for (const auto& view : datafile["views"]) {
    std::string name = view["name"].asString();
    std::string at = where + "." + name;
    auto v = storage.getAs(name + "[" + describe(view["properties"], at) + "]");
    fillRows(v, view["properties"], view["rows"], at);
  }
  if (!storage.commit()) bad(where, "could not be written");
  return bytes->content();
}

}  // namespace

std::string packJson(const std::string& json) {
  Json::Value doc;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(json);
  if (!Json::parseFromStream(builder, in, &doc, &errors)) throw std::runtime_error("not valid JSON: " + errors);
  if (doc["format"].asString() != "metakit-dump-1") throw std::runtime_error("\"format\" must be \"metakit-dump-1\"");
  const Json::Value& datafiles = doc["datafiles"];
  if (!datafiles.isArray()) throw std::runtime_error("\"datafiles\" must be an array");
  std::string out;
  // The datafiles are packed from the last listed to the first, so the last one leads the bytes,
  // as a scan finds them.
  for (Json::ArrayIndex i = datafiles.size(); i-- > 0;)
    out += packDatafile(datafiles[i], "datafiles[" + std::to_string(i) + "]");
  return out;
}

}  // namespace vistrel::tools
