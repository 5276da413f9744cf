// vistrel-tool pack FOLDER: the folder's files and manifest written as one datafile.
#include "pack_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

#include "builder/standalone_builder.h"
#include "json_out.h"
#include "manifest.h"
#include "mkfile/file_strategy.h"
#include "mkfile/mkfile.h"
#include "store/store_file.h"
#include "system.h"
#include "text/codepage.h"
#include "text/system_path.h"
#include "written_file.h"

namespace vistrel::tools {

namespace {

namespace fs = std::filesystem;

// The file bytes held in memory before they are committed. With 2,000 files
// of 500 MB, batches of 1 MB spend their time in the commits' own work (each
// reads the memo list of every row again), batches of 8 MB in copies that no
// longer stay in the processor's caches.
constexpr uint64_t kBatchBytes = uint64_t{4} << 20;
// A datafile addresses its bytes with 31 bits.
constexpr uint64_t kMostDatafileBytes = 0x7FFFFFFF;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// `name` in `folder`, both texts: joined with "/", which both systems take,
// so that messages name the path as it was given.
std::string joined(const std::string& folder, std::string_view name) {
  return folder + (text::systemPath(folder).has_filename() ? "/" : "") + std::string(name);
}

// The folder's real path, once it is known to be a folder.
fs::path requireFolder(const std::string& folder) {
  std::error_code ec;
  fs::path real = realPath(text::systemPath(folder), ec);
  if (ec) fail("cannot read folder " + folder + ": " + ec.message());
  if (!fs::is_directory(real, ec)) fail(folder + " is not a folder");
  return real;
}

class FolderWalker {
 public:
  FolderWalker(const std::string& folder, std::set<FileIdentity> leaveOut, const IgnoreRules& rules)
      : root_(folder), rootReal_(requireFolder(folder)), leaveOut_(std::move(leaveOut)), rules_(rules) {}

  std::vector<FolderFile> walk() {
    walkFolder(root_, "");
    return std::move(found_);
  }

 private:
  void walkFolder(const std::string& folder, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(text::systemPath(folder), ec);
    if (ec) fail("cannot read folder " + folder + ": " + ec.message());
    // Directory order is the file system's; the names are sorted afterwards.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) fail("cannot read folder " + folder + ": " + ec.message());
      std::string name = text::pathText(it->path().filename());
      take(joined(folder, name), prefix + name);
    }
    if (ec) fail("cannot read folder " + folder + ": " + ec.message());
  }

  void take(const std::string& path, const std::string& relative) {
    EntryFacts entry;
    std::error_code ec;
    if (!lookAt(text::systemPath(path), false, entry, ec)) fail("cannot read " + path + ": " + ec.message());
    bool link = entry.type == fs::file_type::symlink;
    bool folder = entry.type == fs::file_type::directory || (link && fs::is_directory(text::systemPath(path), ec));
    if (rules_.leavesOut(relative, folder)) return;
    if (entry.type == fs::file_type::directory) return walkFolder(path, relative + "/");
    if (link) return takeLink(path, relative);
    if (entry.type != fs::file_type::regular) fail(path + " is neither a file nor a folder");
    add(path, relative, entry);
  }

  // Following links to folders could loop, and a link leading out of the
  // folder would pack whatever it names (a key, another user's file) into an
  // application that is passed around.
  void takeLink(const std::string& path, const std::string& relative) {
    EntryFacts target;
    std::error_code ec;
    if (!lookAt(text::systemPath(path), true, target, ec)) fail("link " + path + " leads nowhere: " + ec.message());
    if (isLeftOut(target)) return;  // a manifest kept elsewhere, say
    fs::path real = realPath(text::systemPath(path), ec);
    if (ec) fail("link " + path + " leads nowhere: " + ec.message());
    auto [end, _] = std::mismatch(rootReal_.begin(), rootReal_.end(), real.begin(), real.end());
    if (end != rootReal_.end()) fail("link " + path + " leads out of the folder, to " + text::pathText(real));
    if (target.type != fs::file_type::regular)
      fail("link " + path + " does not lead to a file; only links to files are followed");
    add(path, relative, target);
  }

  bool isLeftOut(const EntryFacts& file) const { return leaveOut_.count(file.identity) > 0; }

  void add(const std::string& path, const std::string& relative, const EntryFacts& file) {
    if (isLeftOut(file)) return;
    found_.push_back({path, relative, text::CodePage::utf8().lowerAnsi(relative), file.size});
  }

  std::string root_;
  fs::path rootReal_;
  std::set<FileIdentity> leaveOut_;
  const IgnoreRules& rules_;
  std::vector<FolderFile> found_;
};

std::set<FileIdentity> identities(const std::vector<std::string>& paths) {
  std::set<FileIdentity> ids;
  for (const std::string& path : paths) {
    EntryFacts file;
    std::error_code ec;
    if (lookAt(text::systemPath(path), true, file, ec)) ids.insert(file.identity);
  }
  return ids;
}

void requireDistinctNames(const std::vector<FolderFile>& files) {
  for (size_t i = 1; i < files.size(); ++i)
    if (files[i].name == files[i - 1].name)
      fail("files " + jsonString(files[i - 1].relative) + " and " + jsonString(files[i].relative) +
           " would both be stored as " + jsonString(files[i].name));
}

// The icon the manifest names is one of the stored files, so that the
// program and the package find it in the datafile.
void requireIconStored(const Manifest& manifest, const std::vector<FolderFile>& files) {
  for (const auto& [key, value] : manifest.identity) {
    if (key != kIconKey) continue;
    bool stored = std::any_of(files.begin(), files.end(), [&](const FolderFile& f) { return f.name == value; });
    if (!stored) fail("manifest: \"icon\" names " + jsonString(value) + ", which is not a file the pack stores");
  }
}

class FilesWriter {
 public:
  FilesWriter(mkfile::Storage& storage, const std::string& output, const std::vector<FolderFile>& files,
              const PackProgress& progress)
      : storage_(storage), output_(output), files_(files), progress_(progress) {
    for (const FolderFile& f : files) totalBytes_ += f.size;
  }

  void writeAll() {
    mkfile::View view = storage_.view("box_files");
    // Every row up front: the ids and names are written by the first commit
    // and left alone by the others, which carry only file bytes.
    view.insertRows(0, static_cast<int>(files_.size()));
    for (size_t i = 0; i < files_.size(); ++i) {
      view.setInt(static_cast<int>(i), "id", static_cast<int32_t>(i));
      view.setString(static_cast<int>(i), "filename", files_[i].name);
    }
    uint64_t done = 0, pending = 0;
    for (size_t i = 0; i < files_.size(); ++i) {
      std::string bytes = store::readWholeFile(files_[i].path);
      done += bytes.size();
      pending += bytes.size();
      view.adoptBytes(static_cast<int>(i), "data", std::move(bytes));
      // Committing in batches keeps only one batch of file bytes in memory.
      if (pending >= kBatchBytes) {
        commit();
        pending = 0;
      }
      if (progress_) progress_(i + 1, files_.size(), done, totalBytes_);
    }
    commit();
  }

  void commit() {
    if (!storage_.commit()) fail("cannot write " + output_ + ": " + storage_.commitFailure());
  }

 private:
  mkfile::Storage& storage_;
  const std::string& output_;
  const std::vector<FolderFile>& files_;
  const PackProgress& progress_;
  uint64_t totalBytes_ = 0;
};

}  // namespace

std::vector<FolderFile> listFolder(const std::string& folder, const std::vector<std::string>& leaveOut,
                                   const IgnoreRules& rules) {
  std::vector<FolderFile> files = FolderWalker(folder, identities(leaveOut), rules).walk();
  std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
    return std::tie(a.name, a.relative) < std::tie(b.name, b.relative);
  });
  requireDistinctNames(files);
  uint64_t total = 0;
  for (const FolderFile& f : files) total += f.size;
  if (total > kMostDatafileBytes)
    fail("the files of " + folder + " come to " + std::to_string(total) + " bytes, more than a datafile holds (2 GiB)");
  return files;
}

void packFolder(const PackJob& job) {
  std::string manifestPath = job.manifest.empty() ? joined(job.folder, "vistrel.json") : job.manifest;
  requireFolder(job.folder);
  Manifest manifest = parseManifest(store::readWholeFile(manifestPath, "manifest "));
  std::string ignoreFile = joined(job.folder, kIgnoreFileName);
  IgnoreRules rules;
  for (const std::string& pattern : manifest.ignore) rules.add(pattern);
  if (fs::is_regular_file(text::systemPath(ignoreFile))) rules.addLines(store::readWholeFile(ignoreFile), ignoreFile);
  std::vector<FolderFile> files = listFolder(job.folder, {manifestPath, job.output, ignoreFile}, rules);
  requireIconStored(manifest, files);

  keepFreedMemoryForReuse();
  builder::OutputFile out(job.output);
  std::unique_ptr<mkfile::FileStrategy> file;
  // Each sync would make one commit crash-safe in place; here every commit
  // goes to a temporary file that is thrown away unless the whole pack
  // succeeds, so syncs would only make each batch wait for the disk.
  auto open = [&file](const std::string& path) { file = mkfile::withoutSync(mkfile::openFile(path, true)); };
  if (!out.create() || !out.openTemporary(open)) throwFailure(out);
  {
    if (!file->isWritable()) fail("cannot write " + job.output + ": " + std::strerror(errno));
    mkfile::Storage storage(std::move(file));
    storage.getAs(store::kStoredFilesDescription);
    writeManifestViews(storage, manifest);
    FilesWriter writer(storage, job.output, files, job.progress);
    writer.commit();
    writer.writeAll();
  }  // the storage lets go of the file before it moves into place
  if (!out.commit(builder::maskedMode(0666))) throwFailure(out);
}

}  // namespace vistrel::tools
