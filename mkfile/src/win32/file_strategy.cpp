// File access on Windows: read-only views of file mappings, writes at an
// offset, FlushFileBuffers and the end-of-file mark. Failures carry the
// errno the POSIX calls would give, so a reason reads the same on every
// system ("No space left on device").
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "../disk_file.h"
#include "text/system_path.h"

namespace mkfile {

namespace {

int errnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_USER_MAPPED_FILE:  // another view of the file keeps it from being cut
      return EBUSY;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    default:
      return EIO;
  }
}

bool failed() {
  errno = errnoFor(GetLastError());
  return false;
}

class WindowsFile final : public detail::DiskFile {
 public:
  WindowsFile(const std::string& path, bool writable, int64_t tailLength) : DiskFile(writable, tailLength) {
    std::wstring name = vistrel::text::systemPath(path).wstring();
    DWORD access = opensForWriting() ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
    // Shared as a POSIX file is: others may read and write it, and rename or
    // delete it, while it is open here.
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    file_ = CreateFileW(name.c_str(), access, sharing, nullptr, opensForWriting() ? OPEN_ALWAYS : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      DWORD attributes = GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        errno = EISDIR;
      else
        failed();
      return;
    }
    LARGE_INTEGER size{};
    if (GetFileType(file_) != FILE_TYPE_DISK || !GetFileSizeEx(file_, &size)) {
      CloseHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
      errno = EINVAL;
      return;
    }
    setRealSize(size.QuadPart);
  }

  ~WindowsFile() override {
    releaseViews();
    if (isOpen()) CloseHandle(file_);
  }

  bool isOpen() const override { return file_ != INVALID_HANDLE_VALUE; }

  std::span<const uint8_t> bytes() override {
    size_t wanted = static_cast<size_t>(size());
    if (wanted == 0) return {};
    if (views_.empty() || views_.back().second < wanted) {
      // Earlier views stay until the file is closed or cut, so spans handed
      // out remain readable. A view keeps its mapping alive on its own.
      HANDLE mapping = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (!mapping) return {};
      const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, wanted);
      CloseHandle(mapping);
      if (!view) return {};
      views_.emplace_back(view, wanted);
    }
    return {static_cast<const uint8_t*>(views_.back().first), wanted};
  }

  bool sync() override { return isWritable() && (FlushFileBuffers(file_) || failed()); }

 private:
  int64_t writeSome(int64_t offset, std::span<const uint8_t> data) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD piece = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (WriteFile(file_, data.data(), piece, &written, &at)) return written;
    failed();
    return -1;
  }

  bool cut(int64_t size) override {
    // Windows refuses to cut a file while a view of it is mapped.
    releaseViews();
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) || failed();
  }

  void releaseViews() {
    for (auto& v : views_) UnmapViewOfFile(v.first);
    views_.clear();
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::vector<std::pair<const void*, size_t>> views_;
};

}  // namespace

std::unique_ptr<FileStrategy> openFile(const std::string& path, bool writable, int64_t tailLength) {
  return std::make_unique<WindowsFile>(path, writable, tailLength);
}

}  // namespace mkfile
