// A file on disk as a storage sees it, whatever the system: the hidden tail,
// the size it has grown to, and positioned writes that may take several
// system calls. posix/ and win32/ each add opening, mapping, writing a piece,
// syncing and cutting the file in the system's own terms.
#pragma once

#include <algorithm>
#include <cerrno>

#include "mkfile/file_strategy.h"

namespace mkfile::detail {

class DiskFile : public FileStrategy {
 public:
  bool isWritable() const final { return isOpen() && opensForWriting(); }
  int64_t size() const final { return realSize_ > tail_ ? realSize_ - tail_ : 0; }

  bool write(int64_t offset, std::span<const uint8_t> data) final {
    if (!isWritable()) {
      errno = EBADF;
      return false;
    }
    size_t done = 0;
    while (done < data.size()) {
      int64_t n = writeSome(offset + static_cast<int64_t>(done), data.subspan(done));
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

  bool truncate(int64_t size) final {
    if (!isWritable() || size > realSize_) return false;
    if (!cut(size)) return false;
    realSize_ = size;
    return true;
  }

 protected:
  // A positive tailLength hides that many bytes and makes the file read-only.
  DiskFile(bool writable, int64_t tailLength)
      : writable_(writable && tailLength <= 0), tail_(tailLength > 0 ? tailLength : 0) {}

  // Whether the file is to be opened for writing (and created when missing).
  bool opensForWriting() const { return writable_; }
  int64_t realSize() const { return realSize_; }
  void setRealSize(int64_t size) { realSize_ = size; }

  // Writes a first part of `data` at `offset`: how many bytes it wrote, or
  // -1 with errno saying why.
  virtual int64_t writeSome(int64_t offset, std::span<const uint8_t> data) = 0;
  // Sets the file's length; false with errno saying why.
  virtual bool cut(int64_t size) = 0;

 private:
  bool writable_;
  int64_t tail_;
  int64_t realSize_ = 0;
};

}  // namespace mkfile::detail
