// File access on POSIX systems: mmap, pwrite, fdatasync and ftruncate.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "../disk_file.h"

namespace mkfile {

namespace {

class PosixFile final : public detail::DiskFile {
 public:
  PosixFile(const std::string& path, bool writable, int64_t tailLength) : DiskFile(writable, tailLength) {
    int flags = opensForWriting() ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
    fd_ = ::open(path.c_str(), flags, 0644);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) setRealSize(st.st_size);
  }

  ~PosixFile() override {
    releaseMaps();
    if (fd_ >= 0) ::close(fd_);
  }

  bool isOpen() const override { return fd_ >= 0; }

  std::span<const uint8_t> bytes() override {
    size_t wanted = static_cast<size_t>(size());
    if (wanted == 0) return {};
    if (maps_.empty() || maps_.back().second < wanted) {
      // Earlier mappings stay until the file is closed, so spans handed out remain readable.
      void* p = ::mmap(nullptr, wanted, PROT_READ, MAP_SHARED, fd_, 0);
      if (p == MAP_FAILED) return {};
      maps_.emplace_back(p, wanted);
    }
    return {static_cast<const uint8_t*>(maps_.back().first), wanted};
  }

  bool sync() override { return isWritable() && ::fdatasync(fd_) == 0; }

 private:
  int64_t writeSome(int64_t offset, std::span<const uint8_t> data) override {
    for (;;) {
      ssize_t n = ::pwrite(fd_, data.data(), data.size(), offset);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  bool cut(int64_t size) override {
    // What lay past the new end is no longer readable through the mappings:
    // they go, as on systems that refuse to cut a mapped file.
    releaseMaps();
    return ::ftruncate(fd_, size) == 0;
  }

  void releaseMaps() {
    for (auto& m : maps_) ::munmap(m.first, m.second);
    maps_.clear();
  }

  int fd_ = -1;
  std::vector<std::pair<void*, size_t>> maps_;
};

}  // namespace

std::unique_ptr<FileStrategy> openFile(const std::string& path, bool writable, int64_t tailLength) {
  return std::make_unique<PosixFile>(path, writable, tailLength);
}

}  // namespace mkfile
