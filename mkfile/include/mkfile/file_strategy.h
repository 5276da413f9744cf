// File access for storages: the one place where bytes meet the disk.
//
// A storage reads its datafile through a read-only mapping and writes through
// positioned writes followed by sync points; nothing else touches the file.
// Tests substitute strategies that fail or lose writes on purpose.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mkfile {

class FileStrategy {
 public:
  virtual ~FileStrategy() = default;

  // False when the file could not be opened (missing, no permission, a directory).
  virtual bool isOpen() const = 0;
  virtual bool isWritable() const = 0;
  // The size the storage sees: the real size less the hidden tail.
  virtual int64_t size() const = 0;
  // The first size() bytes. The span stays readable until the strategy is
  // destroyed or the file is cut, even after writes have grown the file (a
  // later call sees them).
  virtual std::span<const uint8_t> bytes() = 0;
  // write, sync and truncate return false with errno saying why.
  virtual bool write(int64_t offset, std::span<const uint8_t> data) = 0;
  // Makes every earlier write durable before any later one.
  virtual bool sync() = 0;
  // Cuts the file to `size` bytes (never longer than it is), dropping what a
  // failed commit left past the committed end. Spans handed out before end
  // here, even when it fails: a mapped file cannot be cut on every system. A
  // file that cannot be cut answers false; the next commit then writes past
  // those bytes.
  virtual bool truncate(int64_t size) {
    (void)size;
    errno = ENOTSUP;
    return false;
  }
};

// A file on disk. A positive tailLength hides that many bytes at the end of
// the file and always opens it read-only; a read-write open creates a missing file.
std::unique_ptr<FileStrategy> openFile(const std::string& path, bool writable, int64_t tailLength = 0);

// The same file with its sync points left out, for a file that is thrown away
// unless the whole job succeeds (a temporary output), and for measuring what
// a commit costs apart from the disk's flushes. Commits to it are not
// crash-safe.
std::unique_ptr<FileStrategy> withoutSync(std::unique_ptr<FileStrategy> file);

}  // namespace mkfile
