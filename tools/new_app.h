// vistrel-tool new NAME: a starter application folder that packs and runs
// as it is, for an author to grow.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::tools {

// The namespace a starter takes from its folder's name: ASCII lower-cased,
// letters, digits, "-" and "_" kept and anything else as "_"; "app" when
// nothing is left.
std::string starterNamespace(std::string_view folderName);

// Writes vistrel.json (a "notes" table with one row), index.html, app.js,
// style.css and vistrel.js into `folder`, which must not exist or be empty.
// Throws std::runtime_error with a message for the user.
void writeStarterApp(const std::string& folder);

}  // namespace vistrel::tools
