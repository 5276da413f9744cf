// Building standalone executables: the runtime image without its datafiles, then the chosen datafiles.
#include "builder/standalone_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

#include "platform/user_interface.h"
#include "store/database_registry.h"
#include "store/store_file.h"
#include "text/codepage.h"

namespace vistrel::builder {

namespace {

// Large enough that a plain read and write per step costs nothing next to
// the disk, small enough not to matter beside a 200 MB input.
constexpr size_t kCopyBuffer = size_t{1} << 20;
// copy_file_range moves at most this much per call.
constexpr int64_t kKernelChunk = int64_t{1} << 30;

std::string reasonOf(int error) { return std::strerror(error); }

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty() && !unnamed_) ::unlink(tempPath_.c_str());
}

bool OutputFile::fail(FileFailure::Side side, const std::string& path, std::string reason) {
  failure_ = {side, path, std::move(reason)};
  return false;
}

std::string OutputFile::folder() const {
  size_t slash = path_.rfind('/');
  return slash == std::string::npos ? std::string(".") : path_.substr(0, slash + 1);
}

std::string OutputFile::hiddenPattern() const {
  size_t slash = path_.rfind('/');
  std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // A hidden name, so a file manager open on the folder does not offer the
  // unfinished file.
  return (slash == std::string::npos ? std::string() : folder()) + "." + name + ".XXXXXX";
}

bool OutputFile::create() {
  int fd = ::open(folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fd_ = fd;
    unnamed_ = true;
    tempPath_ = "/proc/self/fd/" + std::to_string(fd);
    return true;
  }
  // File systems without unnamed files answer one of these; anything else
  // (no such folder, no permission, a full disk) is the real failure.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  std::string pattern = hiddenPattern();
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  fd_ = fd;
  tempPath_ = std::move(pattern);
  return true;
}

bool OutputFile::nameTemporary() {
  std::string unnamed = tempPath_;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hiddenPattern();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::random_device random;
    for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[random() % (sizeof kLetters - 1)];
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempPath_ = std::move(name);
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  }
  return fail(FileFailure::Side::Write, path_, reasonOf(EEXIST));
}

bool OutputFile::writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FileFailure::Side::Write, path_, reasonOf(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::appendFile(const std::string& source, int64_t leaveOff) {
  store::InputFile in(source);
  if (in.fd() < 0) return fail(FileFailure::Side::Read, source, reasonOf(errno));
  struct stat st {};
  if (::fstat(in.fd(), &st) != 0) return fail(FileFailure::Side::Read, source, reasonOf(errno));
  int64_t remaining = std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - std::max<int64_t>(0, leaveOff));

  // The kernel copies between the files without the bytes passing through
  // here. When it cannot (another file system, an old kernel) or reports any
  // trouble, plain reads and writes take over from the same offset: they
  // also tell which of the two files failed.
  off_t offset = 0;
  while (remaining > 0) {
    ssize_t n =
        ::copy_file_range(in.fd(), &offset, fd_, nullptr, static_cast<size_t>(std::min(remaining, kKernelChunk)), 0);
    if (n <= 0) break;
    remaining -= n;
  }
  if (remaining == 0) return true;

  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  while (remaining > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kCopyBuffer));
    ssize_t n = ::pread(in.fd(), buffer.get(), want, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FileFailure::Side::Read, source, reasonOf(errno));
    }
    if (n == 0) return fail(FileFailure::Side::Read, source, "the file became shorter while it was being read");
    if (!writeAll(buffer.get(), static_cast<size_t>(n))) return false;
    offset += n;
    remaining -= n;
  }
  return true;
}

bool OutputFile::commit(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  // Named only now, and moved into place at once: a kill leaves no file.
  if (unnamed_ && !nameTemporary()) return false;
  int fd = fd_;
  fd_ = -1;
  // Some file systems (NFS among them) report a failed write only here.
  if (::close(fd) != 0) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  tempPath_.clear();
  return true;
}

mode_t maskedMode(mode_t mode) {
  // The mask can only be read by setting it; files are created on the main
  // thread alone, so nothing else sees the moment it is zero.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> splitNameList(std::string_view list) {
  list = list.substr(0, list.find('\0'));
  std::vector<std::string> names;
  size_t i = 0;
  while (i < list.size()) {
    std::string name;
    if (list[i] == '"') {
      name = text::readQuotedName(list, i);
    } else {
      size_t end = std::min(list.find(',', i), list.size());
      name.assign(list.substr(i, end - i));
      i = end;
    }
    names.push_back(std::move(name));
    if (i < list.size() && list[i] == ',') {
      ++i;
      if (i == list.size()) names.emplace_back();
    }
  }
  return names;
}

bool writeRuntimeImage(OutputFile& out, const BuildContext& context) {
  std::string program = context.ui.programPath();
  return out.appendFile(program, context.registry.appendedDataLength(program));
}

bool buildStandaloneExecutable(std::string_view list, const BuildContext& context) {
  const text::CodePage& page = context.codePage;
  std::vector<std::string> names = splitNameList(list);
  for (const std::string& name : names) {
    if (!isRegularFile(name)) {
      context.ui.showMessage(page.utf8ToAnsi(message::kMissingBefore) + name + page.utf8ToAnsi(message::kMissingAfter));
      return false;
    }
  }
  std::string output = context.ui.askSaveFileName(message::kSaveTitle, message::kExeFilter, message::kExeExtension);
  if (output.empty()) return false;

  OutputFile out(output);
  bool written = out.create() && writeRuntimeImage(out, context);
  for (auto name = names.rbegin(); written && name != names.rend(); ++name) written = out.appendFile(*name);
  if (written && out.commit(maskedMode(0777))) {
    context.ui.showMessage(page.utf8ToAnsi(message::kBuilt));
    return true;
  }
  const FileFailure& failure = out.failure();
  bool reading = failure.side == FileFailure::Side::Read;
  context.ui.showMessage(page.utf8ToAnsi(reading ? message::kReadFailedBefore : message::kWriteFailedBefore) +
                         failure.path +
                         page.utf8ToAnsi(reading ? message::kReadFailedAfter : message::kWriteFailedAfter) +
                         page.utf8ToAnsi(failure.reason));
  return false;
}

}  // namespace vistrel::builder
