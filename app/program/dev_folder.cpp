// Running an application folder live: packing it into a scratch datafile and refreshing its files.
#include "app/program/dev_folder.h"

#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/program_path.h"
#include "protocol/mem_url.h"
#include "store/value_access.h"

namespace vistrel::app {

namespace {

namespace fs = std::filesystem;

// The views a refresh takes from the folder; every other view holds the
// application's data and stays.
constexpr const char* kFolderViews[] = {"box_files", "box_config", "sys_info"};

// vistrel-tool beside the program (as installed), else VISTREL_TOOL, else on PATH.
std::string toolPath() {
  // A non-empty VISTREL_TOOL is tried first, then a regular file named vistrel-tool in the running
  // program's folder. Otherwise the bare name is returned, and pack's G_SPAWN_SEARCH_PATH looks it
  // up on PATH.
  if (const char* chosen = g_getenv("VISTREL_TOOL"); chosen && *chosen) return chosen;
  fs::path beside = fs::path(platform::runningProgramPath()).parent_path() / "vistrel-tool";
  std::error_code ec;
  if (fs::is_regular_file(beside, ec)) return beside.string();
  return "vistrel-tool";
}

// The same folder always gets the same scratch datafile: its name and a
// digest of its full path.
std::string scratchPathFor(const std::string& folder) {
  std::error_code ec;
  // canonical resolves links and relative parts, so two spellings of one folder give the same
  // digest and so the same scratch file.
  fs::path full = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(full)) throw std::runtime_error("--dev: " + folder + " is not a folder");
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, full.c_str(), -1);
  // The name keeps the first 12 hex characters of the SHA-1 of the full path after the folder's
  // own name. For example, a folder "shop" gives "shop-" followed by 12 hex characters and then
  // ".mk".
  std::string name = full.filename().string() + "-" + std::string(digest, 12) + ".mk";
  g_free(digest);
  fs::path dir = fs::path(g_get_user_cache_dir()) / "vistrel" / "dev";
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("--dev: cannot make " + dir.string() + ": " + ec.message());
  return (dir / name).string();
}

void pack(const std::string& folder, const std::string& output) {
  std::string tool = toolPath();
  std::vector<char*> argv{tool.data(), const_cast<char*>("pack"), const_cast<char*>(folder.c_str()),
                          const_cast<char*>(output.c_str()), nullptr};
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // The tool's standard output is discarded and its standard error is collected in `errors`. The
  // call waits until the tool exits, so the output file is complete before it returns.
  bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                          nullptr, &errors, &status, &error);
  std::string problem;
  if (!ran) {
    problem = "cannot run " + tool + ": " + error->message + " (set VISTREL_TOOL to the vistrel-tool program)";
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    // The tool's own error text is preferred, with trailing newlines trimmed so the thrown message
    // is one line. A tool that failed silently gets a generic message instead.
    problem = errors && *errors ? errors : "vistrel-tool pack failed";
    while (!problem.empty() && problem.back() == '\n') problem.pop_back();
  }
  g_free(errors);
  if (!problem.empty()) throw std::runtime_error(problem);
}

bool hasView(mkfile::Storage& storage, const std::string& name) {
  for (int i = 0; i < storage.viewCount(); ++i)
    if (storage.viewName(i) == name) return true;
  return false;
}

// Makes `into` hold exactly the rows and properties of `from`.
void copyView(mkfile::View from, mkfile::Storage& into, const std::string& name) {
  // getAs with the source's description gives the target view the same properties before rows are
  // written. setSize then matches the row count, so surplus rows from an earlier copy go away.
  mkfile::View to = into.getAs(name + "[" + from.description() + "]");
  to.setSize(from.size());
  for (const mkfile::Property& p : from.properties()) {
    for (int row = 0; row < from.size(); ++row) {
      switch (p.type) {
        case 'I':
          to.setInt(row, p.name, from.getInt(row, p.name));
          break;
        case 'L':
          to.setLong(row, p.name, from.getLong(row, p.name));
          break;
        case 'F':
          to.setFloat(row, p.name, from.getFloat(row, p.name));
          break;
        case 'D':
          to.setDouble(row, p.name, from.getDouble(row, p.name));
          break;
        case 'S':
          to.setString(row, p.name, from.getString(row, p.name));
          break;
        // Any type code other than I, L, F, D and S is copied as raw bytes.
        default:
          to.setBytes(row, p.name, from.getBytes(row, p.name));
          break;
      }
    }
  }
}

}  // namespace

DevFolder::DevFolder(DevSwitches switches, store::DatabaseRegistry& databases, const text::CodePage& codePage)
    : switches_(std::move(switches)), databases_(databases), codePage_(codePage) {}

std::string DevFolder::packFresh() const {
  std::string fresh = scratch_ + ".fresh";
  pack(switches_.folder, fresh);
  return fresh;
}

std::string DevFolder::start() {
  scratch_ = scratchPathFor(switches_.folder);
  std::string fresh = packFresh();
  {
    // The packed file is opened in its own scope so it is closed again before the rename below
    // moves it.
    mkfile::Storage packed = mkfile::Storage::open(fresh, mkfile::Mode::ReadOnly);
    ns_ = store::ownNamespace(packed, codePage_);
  }
  std::error_code ec;
  // With --keep and an existing scratch file, the old file and its data stay. The fresh pack is
  // then only read from, after the database is open.
  bool kept = switches_.keep && fs::exists(scratch_, ec);
  if (!kept) fs::rename(fresh, scratch_);
  // The folder is the application itself: its pages may call the host.
  if (!databases_.openDatabase(scratch_, ns_, store::OpenMode::ReadWrite, store::PageTrust::OwnPages))
    throw std::runtime_error("--dev: cannot open " + scratch_);
  if (kept) {
    // true also copies views the fresh pack has and the kept file lacks, such as tables added to
    // the folder since the last run. Views already there keep their rows.
    takeFrom(fresh, true);
    fs::remove(fresh, ec);
  }
  // The folder's namespace is also made reachable under the program namespace, unless it already
  // is that namespace.
  if (!codePage_.equalsIgnoreCaseAnsi(ns_, protocol::kProgramNamespace))
    databases_.shareDatabase(protocol::kProgramNamespace, ns_);
  // The start page is the homeurl text in row 0 of the folder's box_config view.
  return store::readTextAt(databases_.findDatabase(ns_)->view("box_config"), "homeurl", 0);
}

void DevFolder::takeFrom(const std::string& fresh, bool missing) {
  mkfile::Storage from = mkfile::Storage::open(fresh, mkfile::Mode::ReadOnly);
  mkfile::Storage* into = databases_.findDatabase(ns_);
  if (!into) throw std::runtime_error("--dev: the namespace " + ns_ + " is gone");
  // The three folder views are overwritten from the fresh pack. Every other view keeps the data
  // the application wrote.
  for (const char* name : kFolderViews) copyView(from.view(name), *into, name);
  if (missing)
    for (int i = 0; i < from.viewCount(); ++i)
      if (!hasView(*into, from.viewName(i))) copyView(from.view(from.viewName(i)), *into, from.viewName(i));
  if (!into->commit()) throw std::runtime_error("--dev: cannot write " + scratch_);
}

// Failures are printed to standard error and reported as false rather than thrown, so a failed
// refresh leaves the running datafile as it was last committed.
bool DevFolder::refresh() {
  try {
    std::string fresh = packFresh();
    takeFrom(fresh, false);
    std::error_code ec;
    fs::remove(fresh, ec);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vistrel: %s: %s\n", switches_.folder.c_str(), e.what());
    return false;
  }
}

}  // namespace vistrel::app
