// File access for storages: the read-only mapping, positioned writes and sync points.
#include "mkfile/file_strategy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace mkfile {

namespace {

// A file on disk that may hide a tail of `tailLength` bytes from the storage.
class TrimmedFileStrategy final : public FileStrategy {
 public:
  TrimmedFileStrategy(const std::string& path, bool writable, int64_t tailLength)
      : writable_(writable && tailLength <= 0), tail_(tailLength > 0 ? tailLength : 0) {
    fd_ = ::open(path.c_str(), writable_ ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC), 0644);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) realSize_ = st.st_size;
  }

  ~TrimmedFileStrategy() override {
    for (auto& m : maps_) ::munmap(m.first, m.second);
    if (fd_ >= 0) ::close(fd_);
  }

  bool isOpen() const override { return fd_ >= 0; }
  bool isWritable() const override { return fd_ >= 0 && writable_; }
  int64_t size() const override { return realSize_ > tail_ ? realSize_ - tail_ : 0; }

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

  bool write(int64_t offset, std::span<const uint8_t> data) override {
    if (!isWritable()) {
      errno = EBADF;
      return false;
    }
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        errno = ENOSPC;
        return false;
      }
      done += static_cast<size_t>(n);
      // Kept up to date at every step: a write that fails half-way has still grown the file.
      realSize_ = std::max<int64_t>(realSize_, offset + static_cast<int64_t>(done));
    }
    return true;
  }

  bool sync() override { return isWritable() && ::fdatasync(fd_) == 0; }

  bool truncate(int64_t size) override {
    if (!isWritable() || size > realSize_) return false;
    if (::ftruncate(fd_, size) != 0) return false;
    realSize_ = size;
    return true;
  }

 private:
  int fd_ = -1;
  bool writable_;
  int64_t tail_;
  int64_t realSize_ = 0;
  std::vector<std::pair<void*, size_t>> maps_;
};

}  // namespace

std::unique_ptr<FileStrategy> openFile(const std::string& path, bool writable, int64_t tailLength) {
  return std::make_unique<TrimmedFileStrategy>(path, writable, tailLength);
}

namespace {

class UnsyncedFile final : public FileStrategy {
 public:
  explicit UnsyncedFile(std::unique_ptr<FileStrategy> file) : file_(std::move(file)) {}
  bool isOpen() const override { return file_->isOpen(); }
  bool isWritable() const override { return file_->isWritable(); }
  int64_t size() const override { return file_->size(); }
  std::span<const uint8_t> bytes() override { return file_->bytes(); }
  bool write(int64_t offset, std::span<const uint8_t> data) override { return file_->write(offset, data); }
  bool sync() override { return file_->isWritable(); }
  bool truncate(int64_t size) override { return file_->truncate(size); }

 private:
  std::unique_ptr<FileStrategy> file_;
};

}  // namespace

std::unique_ptr<FileStrategy> withoutSync(std::unique_ptr<FileStrategy> file) {
  return std::make_unique<UnsyncedFile>(std::move(file));
}

}  // namespace mkfile
