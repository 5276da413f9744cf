// OutputFile and file modes on Linux: an unnamed temporary file (O_TMPFILE)
// linked under a hidden name only at commit, the kernel's copying between
// files, and permission bits under the umask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "builder/standalone_builder.h"
#include "store/store_file.h"

namespace vistrel::builder {

namespace {

// copy_file_range moves at most this much per call.
constexpr int64_t kKernelChunk = int64_t{1} << 30;
// Tries at a fresh hidden name before giving up.
constexpr int kNameAttempts = 100;

std::string reasonOf(int error) { return std::strerror(error); }

int fdOf(std::intptr_t file) { return static_cast<int>(file); }

}  // namespace

OutputFile::~OutputFile() {
  if (file_ >= 0) ::close(fdOf(file_));
  if (!tempPath_.empty() && !guarded_) ::unlink(tempPath_.c_str());
}

bool OutputFile::create() {
  int fd = ::open(folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    file_ = fd;
    guarded_ = true;
    tempPath_ = "/proc/self/fd/" + std::to_string(fd);
    return true;
  }
  // File systems without unnamed files answer one of these; anything else
  // (no such folder, no permission, a full disk) is the real failure.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = hiddenName();
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      file_ = fd;
      tempPath_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  }
  return fail(FileFailure::Side::Write, path_, reasonOf(EEXIST));
}

bool OutputFile::openTemporary(const std::function<void(const std::string& path)>& open) {
  open(tempPath_);
  return true;
}

bool OutputFile::writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fdOf(file_), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FileFailure::Side::Write, path_, reasonOf(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t OutputFile::copyBetweenFiles(const store::InputFile& in, int64_t size) {
  off_t offset = 0;
  while (offset < size) {
    ssize_t n = ::copy_file_range(static_cast<int>(in.nativeHandle()), &offset, fdOf(file_), nullptr,
                                  static_cast<size_t>(std::min(size - offset, kKernelChunk)), 0);
    if (n <= 0) break;
  }
  return offset;
}

bool OutputFile::commit(FileMode mode) {
  if (::fchmod(fdOf(file_), mode) != 0) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  // Named only now, and moved into place at once: a kill leaves no file.
  for (int attempt = 0; guarded_ && attempt < kNameAttempts; ++attempt) {
    std::string name = hiddenName();
    if (::linkat(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempPath_ = std::move(name);
      guarded_ = false;
    } else if (errno != EEXIST) {
      return fail(FileFailure::Side::Write, path_, reasonOf(errno));
    }
  }
  if (guarded_) return fail(FileFailure::Side::Write, path_, reasonOf(EEXIST));
  int fd = fdOf(file_);
  file_ = -1;
  // Some file systems (NFS among them) report a failed write only here.
  if (::close(fd) != 0) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return fail(FileFailure::Side::Write, path_, reasonOf(errno));
  tempPath_.clear();
  return true;
}

FileMode maskedMode(FileMode mode) {
  // The mask can only be read by setting it; files are created on the main
  // thread alone, so nothing else sees the moment it is zero.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

std::optional<FileMode> fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 0777;
}

bool mayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace vistrel::builder
