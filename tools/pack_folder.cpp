// vistrel-tool pack FOLDER: the folder's files and manifest written as one datafile.
#include "pack_folder.h"

#include <malloc.h>
#include <sys/stat.h>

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
#include "text/codepage.h"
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

std::string reasonOf(int error) { return std::strerror(error); }

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator<(const FileIdentity& o) const { return std::tie(device, inode) < std::tie(o.device, o.inode); }
};

// The folder's real path, once it is known to be a folder.
fs::path requireFolder(const std::string& folder) {
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec) fail("cannot read folder " + folder + ": " + ec.message());
  if (!fs::is_directory(real)) fail(folder + " is not a folder");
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
  void walkFolder(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) fail("cannot read folder " + folder.string() + ": " + ec.message());
    // Directory order is the file system's; the names are sorted afterwards.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) fail("cannot read folder " + folder.string() + ": " + ec.message());
      take(it->path(), prefix + it->path().filename().string());
    }
    if (ec) fail("cannot read folder " + folder.string() + ": " + ec.message());
  }

  void take(const fs::path& path, const std::string& relative) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) fail("cannot read " + path.string() + ": " + reasonOf(errno));
    std::error_code ec;
    bool folder = S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && fs::is_directory(path, ec));
    if (rules_.leavesOut(relative, folder)) return;
    if (S_ISDIR(st.st_mode)) return walkFolder(path, relative + "/");
    if (S_ISLNK(st.st_mode)) return takeLink(path, relative);
    if (!S_ISREG(st.st_mode)) fail(path.string() + " is neither a file nor a folder");
    add(path, relative, st);
  }

  // Following links to folders could loop, and a link leading out of the
  // folder would pack whatever it names (a key, another user's file) into an
  // application that is passed around.
  void takeLink(const fs::path& path, const std::string& relative) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("link " + path.string() + " leads nowhere: " + reasonOf(errno));
    if (isLeftOut(st)) return;  // a manifest kept elsewhere, say
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    if (ec) fail("link " + path.string() + " leads nowhere: " + ec.message());
    auto [end, _] = std::mismatch(rootReal_.begin(), rootReal_.end(), target.begin(), target.end());
    if (end != rootReal_.end()) fail("link " + path.string() + " leads out of the folder, to " + target.string());
    if (!S_ISREG(st.st_mode))
      fail("link " + path.string() + " does not lead to a file; only links to files are followed");
    add(path, relative, st);
  }

  bool isLeftOut(const struct stat& st) const { return leaveOut_.count({st.st_dev, st.st_ino}) > 0; }

  void add(const fs::path& path, const std::string& relative, const struct stat& st) {
    if (isLeftOut(st)) return;
    found_.push_back(
        {path.string(), relative, text::CodePage::utf8().lowerAnsi(relative), static_cast<uint64_t>(st.st_size)});
  }

  fs::path root_;
  fs::path rootReal_;
  std::set<FileIdentity> leaveOut_;
  const IgnoreRules& rules_;
  std::vector<FolderFile> found_;
};

std::set<FileIdentity> identities(const std::vector<std::string>& paths) {
  std::set<FileIdentity> ids;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ids.insert({st.st_dev, st.st_ino});
  }
  return ids;
}

void requireDistinctNames(const std::vector<FolderFile>& files) {
  for (size_t i = 1; i < files.size(); ++i)
    if (files[i].name == files[i - 1].name)
      fail("files " + jsonString(files[i - 1].relative) + " and " + jsonString(files[i].relative) +
           " would both be stored as " + jsonString(files[i].name));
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

// Every file is read into a block of its own, which the storage keeps until
// the next commit has written it. glibc maps blocks that large afresh and
// hands them back when freed, and taking fresh pages from the kernel costs
// more than reading into them (tenfold on a virtual machine): keep freed
// memory for the next batch.
void keepFreedMemoryForReuse() {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most glibc takes
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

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
  std::string manifestPath = job.manifest.empty() ? (fs::path(job.folder) / "vistrel.json").string() : job.manifest;
  requireFolder(job.folder);
  Manifest manifest = parseManifest(store::readWholeFile(manifestPath, "manifest "));
  std::string ignoreFile = (fs::path(job.folder) / kIgnoreFileName).string();
  IgnoreRules rules;
  for (const std::string& pattern : manifest.ignore) rules.add(pattern);
  if (fs::is_regular_file(ignoreFile)) rules.addLines(store::readWholeFile(ignoreFile), ignoreFile);
  std::vector<FolderFile> files = listFolder(job.folder, {manifestPath, job.output, ignoreFile}, rules);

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
