// Reading and checking an application folder's manifest (vistrel.json).
#include "manifest.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

#include "ignore_rules.h"
#include "json_out.h"
#include "store/table_description.h"
#include "text/codepage.h"

namespace vistrel::tools {

namespace {

// The views the pack writes itself; a manifest table may not take their names.
const char* const kOwnViews[] = {"box_files", "box_config", "sys_info", "sys_view"};

// These are the fixed columns of sys_view. Each row of the manifest's "sys_view" array is checked
// against them by fillRows.
constexpr std::string_view kSysViewDescription = "viewname:S,aidfield:B,aidvalue:I";

// Every check ends here, so parseManifest stops at the first problem and every message starts with
// "manifest: ".
[[noreturn]] void bad(const std::string& problem) { throw std::runtime_error("manifest: " + problem); }

std::string lower(std::string_view text) { return text::CodePage::utf8().lowerAnsi(text); }

void requireKnownKeys(const Json::Value& object, std::initializer_list<std::string_view> known,
                      const std::string& where) {
  // Any member not listed is refused. `where` places the object, for example "tables[2]: " or
  // "window: ".
  for (const std::string& key : object.getMemberNames())
    if (std::find(known.begin(), known.end(), key) == known.end()) bad(where + "unknown key " + jsonString(key));
}

// An absent key and a null value both give an empty string, the same as a "" written out.
std::string optionalText(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  if (v.isNull()) return {};
  if (!v.isString()) bad(jsonString(key) + " must be a text");
  return v.asString();
}

// The description as the storage takes it; the shared reader's message gets
// the manifest's place in front.
std::string checkedDescription(const Json::Value& value, const std::string& where) {
  // Parsing and formatting again returns the description in the storage's own form. A storage
  // error is rethrown with the manifest place in front. bad never returns, so nothing follows the
  // catch.
  if (!value.isString()) bad(where + "\"description\" must be a non-empty text");
  try {
    return store::formatTableDescription(store::parseTableDescription(value.asString()));
  } catch (const store::DescriptionError& e) {
    bad(where + e.what());
  }
}

// `names` is shared across all tables and holds lower-cased names, so "Notes" after "notes" counts
// as twice. A name such as "Box_Files" is refused as one of the pack's own views.
ManifestTable parseTable(const Json::Value& table, size_t index, std::set<std::string>& names) {
  std::string where = "tables[" + std::to_string(index) + "]: ";
  if (!table.isObject()) bad(where + "must be an object with \"name\", \"description\" and \"rows\"");
  requireKnownKeys(table, {"name", "description", "rows"}, where);
  const Json::Value& name = table["name"];
  if (!name.isString() || !store::isPlainName(name.asString()))
    bad(where + "\"name\" must be a non-empty text of letters, digits and \"_\"");
  ManifestTable parsed;
  parsed.name = name.asString();
  std::string key = lower(parsed.name);
  for (const char* own : kOwnViews)
    if (key == own) bad(where + "\"name\" " + jsonString(parsed.name) + " is a table the pack writes itself");
  if (!names.insert(key).second) bad(where + "a table " + jsonString(parsed.name) + " comes twice");
  parsed.description = checkedDescription(table["description"], where);
  // A table without "rows" is given an empty array, so it is still created, with no rows.
  parsed.rows = table.isMember("rows") ? table["rows"] : Json::Value(Json::arrayValue);
  if (!parsed.rows.isArray()) bad(where + "\"rows\" must be an array");
  return parsed;
}

const char* expectedKind(char type) {
  switch (type) {
    case 'I':
      return "an integer of 32 bits";
    case 'L':
      return "an integer of 64 bits";
    case 'F':
    case 'D':
      return "a number";
    default:
      return "a text";
  }
}

bool isJsonInteger(const Json::Value& v) { return v.type() == Json::intValue || v.type() == Json::uintValue; }

bool fits(const Json::Value& v, char type) {
  switch (type) {
    case 'I':
      return isJsonInteger(v) && v.isInt();
    case 'L':
      return isJsonInteger(v) && v.isInt64();
    case 'F':
    case 'D':
      return isJsonInteger(v) || v.type() == Json::realValue;
    default:
      return v.isString();
  }
}

// The caller has already passed the value through fits. F narrows to float, and a B column takes
// the string's bytes.
void setValue(mkfile::View& view, int row, const mkfile::Property& p, const Json::Value& v) {
  switch (p.type) {
    case 'I':
      view.setInt(row, p.name, v.asInt());
      break;
    case 'L':
      view.setLong(row, p.name, v.asInt64());
      break;
    case 'F':
      view.setFloat(row, p.name, v.asFloat());
      break;
    case 'D':
      view.setDouble(row, p.name, v.asDouble());
      break;
    case 'S':
      view.setString(row, p.name, v.asString());
      break;
    default:
      view.setBytes(row, p.name, v.asString());
      break;
  }
}

// `where` names the table for messages: `table "notes"` or `"sys_view"`.
void fillRows(mkfile::View view, const Json::Value& rows, const std::string& where) {
  std::vector<mkfile::Property> properties = view.properties();
  // All rows are inserted before any is filled, so element r of the array fills view row r. A
  // column that a row's object leaves out stays as insertRows left it.
  view.insertRows(0, static_cast<int>(rows.size()));
  for (Json::ArrayIndex r = 0; r < rows.size(); ++r) {
    std::string at = where + ", row " + std::to_string(r);
    const Json::Value& row = rows[r];
    if (!row.isObject()) bad(at + ": must be an object");
    for (const std::string& member : row.getMemberNames()) {
      // Members match columns without regard to case, so "ID" fills column "id".
      auto p = std::find_if(properties.begin(), properties.end(),
                            [&](const mkfile::Property& q) { return lower(q.name) == lower(member); });
      std::string named = at + ", member " + jsonString(member) + ": ";
      if (p == properties.end()) bad(named + "not in the description " + jsonString(view.description()));
      if (!fits(row[member], p->type)) bad(named + "must be " + expectedKind(p->type));
      setValue(view, static_cast<int>(r), *p, row[member]);
    }
  }
}

// box_config's identity columns, in the order they are written.
constexpr std::string_view kIdentityKeys[] = {"name", "version", "description", "author", kIconKey};

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The columns follow kIdentityKeys, whatever order the document uses, and null keys are skipped.
// The icon is lower-cased before its extension is checked: "Img/Logo.PNG" passes and is kept as
// "img/logo.png". That matches the lower-cased names pack_folder gives stored files, which
// requireIconStored compares against.
std::vector<std::pair<std::string, std::string>> parseIdentity(const Json::Value& doc) {
  std::vector<std::pair<std::string, std::string>> columns;
  for (std::string_view key : kIdentityKeys) {
    std::string name(key);
    if (doc[name].isNull()) continue;
    std::string value = optionalText(doc, name.c_str());
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos)
      bad(jsonString(name) + " must be a non-empty text of one line");
    if (key == kIconKey) {
      value = lower(value);
      if (!endsWith(value, ".png") && !endsWith(value, ".svg")) bad("\"icon\" must name a .png or .svg file");
    }
    columns.emplace_back(name, value);
  }
  return columns;
}

// box_config's window columns, in the order they are written.
constexpr std::string_view kWindowKeys[] = {"width",     "height", "resizable",    "minwidth",
                                            "minheight", "title",  "titlefrompage"};

std::vector<std::pair<std::string, Json::Value>> parseWindow(const Json::Value& window) {
  std::vector<std::pair<std::string, Json::Value>> columns;
  if (window.isNull()) return columns;
  if (!window.isObject()) bad("\"window\" must be an object");
  requireKnownKeys(window, {"width", "height", "resizable", "minwidth", "minheight", "title", "titlefrompage"},
                   "window: ");
  for (std::string_view key : kWindowKeys) {
    const Json::Value& v = window[std::string(key)];
    if (v.isNull()) continue;
    std::string named = "window: " + jsonString(std::string(key));
    if (key == "title") {
      if (!v.isString()) bad(named + " must be a text");
      columns.emplace_back(key, v);
    } else if (key == "resizable" || key == "titlefrompage") {
      if (!v.isBool()) bad(named + " must be true or false");
      columns.emplace_back(key, Json::Value(v.asBool() ? 1 : 0));
    } else {
      // A size of 0, -5 or 1024.5 is refused, as is anything beyond 32 bits.
      if (!isJsonInteger(v) || !v.isInt() || v.asInt() <= 0) bad(named + " must be a positive whole number of pixels");
      columns.emplace_back(key, v);
    }
  }
  return columns;
}

// Each pattern is tried on a throwaway IgnoreRules so that a bad one is reported here with its
// index. Only the texts are kept; packFolder adds them to its own rules again.
std::vector<std::string> parseIgnore(const Json::Value& ignore) {
  std::vector<std::string> patterns;
  if (ignore.isNull()) return patterns;
  if (!ignore.isArray()) bad("\"ignore\" must be an array of texts");
  IgnoreRules check;
  for (Json::ArrayIndex i = 0; i < ignore.size(); ++i) {
    std::string where = "\"ignore\"[" + std::to_string(i) + "]: ";
    if (!ignore[i].isString()) bad(where + "must be a text");
    try {
      check.add(ignore[i].asString());
    } catch (const std::runtime_error& e) {
      bad(where + e.what());
    }
    patterns.push_back(ignore[i].asString());
  }
  return patterns;
}

}  // namespace

Manifest parseManifest(std::string_view json) {
  Json::CharReaderBuilder builder;
  // A key given twice is a slip whichever value was meant; comments are
  // welcome in a file people write by hand.
  builder["rejectDupKeys"] = true;
  // Text after the top-level value, such as a second object, makes the parse fail.
  builder["failIfExtra"] = true;
  Json::Value doc;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(json.data(), json.data() + json.size(), &doc, &errors)) {
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    bad("not valid JSON: " + errors);
  }
  if (!doc.isObject()) bad("must be a JSON object");
  requireKnownKeys(doc,
                   {"homeurl", "appid", "name", "version", "description", "author", "icon", "namespace", "tables",
                    "sys_view", "window", "ignore"},
                   "");

  Manifest manifest;
  const Json::Value& homeurl = doc["homeurl"];
  // homeurl is the only required text with no further rule. Its form is not checked here.
  if (!homeurl.isString() || homeurl.asString().empty()) bad("\"homeurl\" must be a non-empty text");
  manifest.homeurl = homeurl.asString();
  manifest.appid = optionalText(doc, "appid");
  const Json::Value& ns = doc["namespace"];
  // A "/" in the namespace is refused.
  if (!ns.isString() || ns.asString().empty() || ns.asString().find('/') != std::string::npos)
    bad("\"namespace\" must be a non-empty text without \"/\"");
  manifest.ns = ns.asString();
  manifest.identity = parseIdentity(doc);

  const Json::Value& tables = doc["tables"];
  if (!tables.isNull() && !tables.isArray()) bad("\"tables\" must be an array");
  std::set<std::string> names;
  // A missing "tables" is null, and its size is 0, so no table is read.
  for (Json::ArrayIndex i = 0; i < tables.size(); ++i) manifest.tables.push_back(parseTable(tables[i], i, names));

  // A missing "sys_view" becomes an empty array, so writeManifestViews still creates that view,
  // with no rows.
  manifest.sysView = doc.isMember("sys_view") ? doc["sys_view"] : Json::Value(Json::arrayValue);
  if (!manifest.sysView.isArray()) bad("\"sys_view\" must be an array");
  manifest.window = parseWindow(doc["window"]);
  manifest.ignore = parseIgnore(doc["ignore"]);
  return manifest;
}

void writeManifestViews(mkfile::Storage& storage, const Manifest& manifest) {
  // box_config is built as one row whose description grows with each key given. With "name",
  // "width" and "title", it becomes "box_config[homeurl:B,appid:B,name:B,width:I,title:B]".
  std::string config = "box_config[homeurl:B,appid:B";
  mkfile::Row row;
  row.setBytes("homeurl", manifest.homeurl).setBytes("appid", manifest.appid);
  for (const auto& [key, value] : manifest.identity) {
    config += "," + key + ":B";
    row.setBytes(key, value);
  }
  for (const auto& [key, value] : manifest.window) {
    // Only title is still a string here; parseWindow turned every other window value into an
    // integer.
    bool text = value.isString();
    config += "," + key + (text ? ":B" : ":I");
    if (text)
      row.setBytes(key, value.asString());
    else
      row.setInt(key, value.asInt());
  }
  storage.getAs(config + "]").add(row);
  // sys_info gets one row holding the namespace.
  storage.getAs("sys_info[name:S,value:B]")
      .add(mkfile::Row().setString("name", "namespace").setBytes("value", manifest.ns));
  // Errors name the table as `"sys_view"` or `table "notes"`, followed by the row and the member.
  fillRows(storage.getAs("sys_view[" + std::string(kSysViewDescription) + "]"), manifest.sysView, "\"sys_view\"");
  for (const ManifestTable& table : manifest.tables)
    fillRows(storage.getAs(table.name + "[" + table.description + "]"), table.rows, "table " + jsonString(table.name));
}

}  // namespace vistrel::tools
