// The starter application vistrel-tool new writes.
#include "new_app.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "text/system_path.h"
#include "vistrel_js.h"
#include "written_file.h"

namespace vistrel::tools {

namespace {

namespace fs = std::filesystem;

// "@NS@" stands for the namespace, which needs no escaping anywhere.
constexpr std::string_view kManifest = R"({
  "homeurl": "index.html",
  "namespace": "@NS@",
  "window": {"width": 800, "height": 600, "title": "@NS@", "titlefrompage": true},
  "tables": [
    {
      "name": "notes",
      "description": "id:I,text:S",
      "rows": [{"id": 1, "text": "Edit app.js and index.html, then pack and run again."}]
    }
  ],
  "ignore": ["*~", "*.swp"]
}
)";

// vistrel.js loads without defer, so it has run before app.js. app.js is deferred, so it runs
// after the body is parsed, when #status and #notes exist.
constexpr std::string_view kIndex = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>@NS@</title>
<link rel="stylesheet" href="style.css">
<script src="vistrel.js"></script>
<script src="app.js" defer></script>
</head>
<body>
<h1>@NS@</h1>
<p id="status">Loading…</p>
<ul id="notes"></ul>
</body>
</html>
)";

// This script has no @NS@. It reads the namespace at run time from vistrel.namespace, so it is
// written out unchanged.
constexpr std::string_view kScript = R"(// The page's script: lists the rows of the notes table (see vistrel.json)
// and says in its title, which the window's caption follows, how many it found.
"use strict";

async function start() {
  const status = document.getElementById("status");
  try {
    const notes = await vistrel.query("select id,text from " + vistrel.namespace + ".notes");
    const list = document.getElementById("notes");
    for (const note of notes) {
      const item = document.createElement("li");
      item.textContent = note.text;
      list.appendChild(item);
    }
    const loaded = "loaded " + notes.length + (notes.length === 1 ? " note" : " notes");
    status.textContent = loaded;
    document.title += ": " + loaded;
  } catch (error) {
    status.textContent = error.message;
  }
}

start();
)";

constexpr std::string_view kStyle = R"(/* The starter's look. */
body {
  font-family: "Noto Sans", "DejaVu Sans", sans-serif;
  margin: 2em;
  color: #1f2933;
  background: #f4f6f9;
}
h1 { font-weight: 600; }
#status { color: #6b7785; }
)";

// Each search resumes after the inserted text, so a namespace is never scanned again. With ns
// "notes", "<h1>@NS@</h1>" gives "<h1>notes</h1>".
std::string withNamespace(std::string_view text, const std::string& ns) {
  std::string out(text);
  for (size_t at = out.find("@NS@"); at != std::string::npos; at = out.find("@NS@", at + ns.size()))
    out.replace(at, 4, ns);
  return out;
}

void requireNewFolder(const std::string& folder) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link, even one to an empty folder, counts as
  // existing and not a folder, and is refused.
  fs::path path = text::systemPath(folder);
  fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) {
    // A missing folder is created along with any missing parents.
    fs::create_directories(path, ec);
    if (ec) throw std::runtime_error("cannot make folder " + folder + ": " + ec.message());
    return;
  }
  if (!fs::is_directory(status)) throw std::runtime_error(folder + " already exists and is not a folder");
  // An error while checking for emptiness is reported the same way as a folder that is not empty.
  if (!fs::is_empty(path, ec) || ec) throw std::runtime_error(folder + " already exists and is not empty");
}

}  // namespace

// Only ASCII capitals are lowered. Each byte of a non-ASCII letter becomes its own "_", so "é" in
// UTF-8 gives "__", and "My Notes!" gives "my_notes_". An empty name, or one of only "_", gives
// "app".
std::string starterNamespace(std::string_view folderName) {
  std::string ns;
  for (char c : folderName) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    ns += plain ? c : '_';
  }
  return ns.find_first_not_of('_') == std::string::npos ? "app" : ns;
}

void writeStarterApp(const std::string& folder) {
  fs::path path = text::systemPath(folder);
  // For "notes/" or ".", the normalized path's last part is empty or a dot. The name then comes
  // from the absolute path instead: "." inside /home/x/notes gives "notes".
  std::string name = text::pathText(path.lexically_normal().filename());
  if (name.empty() || name == "." || name == "..")
    name = text::pathText(fs::weakly_canonical(fs::absolute(path)).filename());
  // The namespace is worked out before the folder is checked or made. weakly_canonical also takes
  // a path that does not exist yet.
  std::string ns = starterNamespace(name);
  requireNewFolder(folder);
  const std::pair<const char*, std::string> files[] = {
      {"vistrel.json", withNamespace(kManifest, ns)},
      {"index.html", withNamespace(kIndex, ns)},
      {"app.js", std::string(kScript)},
      {"style.css", std::string(kStyle)},
      {"vistrel.js", std::string(kVistrelJs)},
  };
  // Files are written in the listed order. An exception from one stops the rest, leaving the
  // earlier ones in the folder.
  for (const auto& [file, content] : files) writeFileAtomically(text::pathText(path / file), content);
}

}  // namespace vistrel::tools
