// InputFile on Windows: a handle shared with every other reader, writer and
// renamer, read at explicit offsets.
#include <windows.h>

#include "store/store_file.h"
#include "text/system_path.h"

namespace vistrel::store {

namespace {

std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

InputFile::InputFile(const std::string& path) : handle_(-1) {
  // Backup semantics let a folder open, so that it is told apart from a
  // file the user may not read.
  HANDLE file = ::CreateFileW(text::systemPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = lastError();
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
  if (disk && ::GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(file);
    error_ = std::make_error_code(std::errc::is_a_directory);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  regular_ = disk;
}

InputFile::~InputFile() {
  if (isOpen()) ::CloseHandle(handleOf(handle_));
}

bool InputFile::isOpen() const { return handle_ != -1; }

std::optional<std::int64_t> InputFile::size() {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handleOf(handle_), &size)) return size.QuadPart;
  error_ = lastError();
  return std::nullopt;
}

std::int64_t InputFile::readAt(std::int64_t offset, char* buffer, std::size_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  DWORD got = 0;
  if (::ReadFile(handleOf(handle_), buffer, want, &got, &at)) return got;
  if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
  error_ = lastError();
  return -1;
}

}  // namespace vistrel::store
