// The tool's system calls on Windows.
#include <windows.h>

#include <string>

#include "system.h"

namespace vistrel::tools {

namespace {

namespace fs = std::filesystem;

// The reason of the last failed call, as the standard library names it
// ("No such file or directory"), so messages read as on Linux.
std::error_code lastError() {
  std::error_condition reason =
      std::error_code(static_cast<int>(::GetLastError()), std::system_category()).default_error_condition();
  return {reason.value(), reason.category()};
}

// A symbolic link or a junction leads elsewhere; other reparse points (a
// file kept in the cloud, a deduplicated one) stand for the file itself.
// Wine shows a Linux link to a folder as a reparse point without a tag.
bool isLink(const fs::path& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  DWORD tag = found.dwReserved0;
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// The file or folder at `path`, links followed, open for reading its
// attributes only: a file another program holds open is still looked at.
class Opened {
 public:
  explicit Opened(const fs::path& path)
      : handle_(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~Opened() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  HANDLE handle() const { return handle_; }
  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// "\\?\C:\app" and "\\?\UNC\server\share\app" as people write them.
std::wstring withoutLongPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

bool lookAt(const fs::path& path, bool followLinks, EntryFacts& facts, std::error_code& ec) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ec = lastError();
    return false;
  }
  facts = {};
  if (!followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLink(path)) {
    ec.clear();
    facts.type = fs::file_type::symlink;
    return true;
  }
  Opened file(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.isOpen() || !::GetFileInformationByHandle(file.handle(), &info)) {
    ec = lastError();
    return false;
  }
  ec.clear();
  bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  facts.type = folder                                           ? fs::file_type::directory
               : ::GetFileType(file.handle()) == FILE_TYPE_DISK ? fs::file_type::regular
                                                                : fs::file_type::unknown;
  facts.size = folder ? 0 : uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  facts.identity = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

fs::path realPath(const fs::path& path, std::error_code& ec) {
  Opened file(path);
  std::wstring real(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = file.isOpen() ? ::GetFinalPathNameByHandleW(file.handle(), real.data(),
                                                               static_cast<DWORD>(real.size()), VOLUME_NAME_DOS)
                                 : 0;
    if (length == 0) {
      ec = lastError();
      return {};
    }
    if (length < real.size()) {
      real.resize(length);
      ec.clear();
      return withoutLongPrefix(std::move(real));
    }
    real.resize(length);  // the size asked for, the final zero included
  }
}

bool standardErrorIsTerminal() {
  // _isatty says yes to any character device, NUL among them.
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The Windows heap has no setting for how it keeps large blocks.
void keepFreedMemoryForReuse() {}

}  // namespace vistrel::tools
