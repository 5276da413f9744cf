// The manifest of an application folder (vistrel.json): the few values the
// runtime needs beside the files, and the tables the application starts with.
//
//   { "homeurl": "index.html",             required text
//     "appid": "org.example.notes",        optional text
//     "name": "Notes", "version": "1.2",   optional texts: what the application
//     "description": "Notes kept in tables",   calls itself, for the desktop and
//     "author": "Jane Doe <jane@example.org>", its package
//     "icon": "img/notes.svg",              optional: a PNG or SVG file of the folder
//     "namespace": "notes",                required text, non-empty, no "/"
//     "tables": [ {"name": "notes", "description": "id:I,title:S",
//                  "rows": [ {"id": 1, "title": "Hello"} ]} ],   optional
//     "sys_view": [ {"viewname": "notes", "aidfield": "id", "aidvalue": 2} ],  optional
//     "window": {"width": 1024, "height": 700, "resizable": true,       optional, each key too
//                "minwidth": 400, "minheight": 300, "title": "Notes",
//                "titlefrompage": true},
//     "ignore": ["*.psd", "drafts/"] }    optional, patterns of ignore_rules.h
#pragma once

#include <json/json.h>

#include <string>
#include <string_view>
#include <vector>

#include "mkfile/mkfile.h"

namespace vistrel::tools {

struct ManifestTable {
  std::string name;
  std::string description;  // checked: "name:T,..." with T one of I L F D S B
  Json::Value rows;         // an array of objects, checked when written
};

struct Manifest {
  std::string homeurl;
  std::string appid;
  std::string ns;
  // The keys of the application's identity, in box_config's column order,
  // each a B column of its own: only the keys given. The icon is the stored
  // name (lower-cased) of a file of the folder.
  std::vector<std::pair<std::string, std::string>> identity;
  std::vector<ManifestTable> tables;
  Json::Value sysView;  // an array of objects, checked when written
  // The keys of "window" in box_config's column order, each a column of its
  // own: sizes, resizable and titlefrompage as I, title as B. Only the keys
  // given.
  std::vector<std::pair<std::string, Json::Value>> window;
  std::vector<std::string> ignore;  // checked patterns the pack leaves out
};

// The identity key naming the icon file, and the extensions it may have.
inline constexpr std::string_view kIconKey = "icon";

// Parses and checks the manifest's keys and their kinds. Throws
// std::runtime_error("manifest: ...") naming the key and what it must be.
Manifest parseManifest(std::string_view json);

// Creates box_config (with a column for each window key given), sys_info, sys_view and the extra tables, in that order,
// and fills them. Throws std::runtime_error("manifest: ...") naming the
// table, the row and the member of a value that does not fit.
void writeManifestViews(mkfile::Storage& storage, const Manifest& manifest);

}  // namespace vistrel::tools
