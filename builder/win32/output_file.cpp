// OutputFile and file modes on Windows: a hidden temporary file with a
// delete disposition, lifted just before it moves into place, and the
// read-only attribute for a mode without the owner's write bit.
//
// A process killed before its commit leaves nothing: the system deletes a
// file set to be deleted once its last handle closes, and a killed
// process's handles close. MoveFileExW replaces the path atomically, but is
// refused (access denied) while any other handle has the path open, even
// one sharing deletion; the move is retried for a while before the commit
// fails. ReplaceFileW is never used: it renames twice, and a reader between
// the two finds no file.
#include <windows.h>

#include <algorithm>

#include "builder/standalone_builder.h"
#include "platform/system_error.h"
#include "store/store_file.h"
#include "text/system_path.h"

namespace vistrel::builder {

namespace {

constexpr int kNameAttempts = 100;
// The move is tried again after these pauses, doubling up to the longest,
// about two seconds in all: long enough for a reader or a virus scanner to
// let go, short enough that a user who keeps the file open hears of it.
constexpr DWORD kFirstPause = 1, kLongestPause = 100;
constexpr DWORD kMoveBudget = 2000;

std::string reasonOf(DWORD error) { return platform::errorText({static_cast<int>(error), std::system_category()}); }

HANDLE handleOf(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

bool setDeleteOnClose(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool setAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO info{};  // times left at zero stay as they are
  info.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
}

// A folder or a read-only file at the target refuses the move for good;
// only a refusal otherwise is worth waiting out.
bool refusedForNow(DWORD error, const std::wstring& target) {
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) return false;
  DWORD attributes = ::GetFileAttributesW(target.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// Moves `from` over `to`; 0 once moved, else the last refusal.
DWORD moveReplacing(const std::wstring& from, const std::wstring& to) {
  DWORD pause = kFirstPause, waited = 0;
  for (;;) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    DWORD error = ::GetLastError();
    if (!refusedForNow(error, to) || waited >= kMoveBudget) return error;
    ::Sleep(pause);
    waited += pause;
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ == -1) return;
  ::CloseHandle(handleOf(file_));
  if (!guarded_) ::DeleteFileW(text::systemPath(tempPath_).c_str());
}

bool OutputFile::create() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = hiddenName();
    HANDLE file = ::CreateFileW(text::systemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return fail(FileFailure::Side::Write, path_, reasonOf(error));
    }
    file_ = reinterpret_cast<std::intptr_t>(file);
    tempPath_ = std::move(name);
    // A file system that cannot delete on close keeps a named temporary
    // file, removed by the destructor as on Linux without O_TMPFILE.
    guarded_ = setDeleteOnClose(file, true);
    return true;
  }
  return fail(FileFailure::Side::Write, path_, reasonOf(ERROR_FILE_EXISTS));
}

bool OutputFile::openTemporary(const std::function<void(const std::string& path)>& open) {
  bool guarded = guarded_ && setDeleteOnClose(handleOf(file_), false);
  open(tempPath_);
  if (guarded && !setDeleteOnClose(handleOf(file_), true)) {
    guarded_ = false;
    return fail(FileFailure::Side::Write, path_, reasonOf(::GetLastError()));
  }
  return true;
}

bool OutputFile::writeAll(const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
    if (!::WriteFile(handleOf(file_), data, want, &written, nullptr))
      return fail(FileFailure::Side::Write, path_, reasonOf(::GetLastError()));
    data += written;
    size -= written;
  }
  return true;
}

int64_t OutputFile::copyBetweenFiles(const store::InputFile&, int64_t) { return 0; }

bool OutputFile::commit(FileMode mode) {
  HANDLE file = handleOf(file_);
  // The move does not wait for the disk (MOVEFILE_WRITE_THROUGH is not
  // honoured everywhere): the bytes are flushed before the name changes.
  if (!::FlushFileBuffers(file) || !setAttributes(file, FILE_ATTRIBUTE_NORMAL))
    return fail(FileFailure::Side::Write, path_, reasonOf(::GetLastError()));
  if (guarded_ && !setDeleteOnClose(file, false))
    return fail(FileFailure::Side::Write, path_, reasonOf(::GetLastError()));
  guarded_ = false;
  if (DWORD refused = moveReplacing(text::systemPath(tempPath_).wstring(), text::systemPath(path_).wstring())) {
    guarded_ = setDeleteOnClose(file, true);
    return fail(FileFailure::Side::Write, path_, reasonOf(refused));
  }
  tempPath_.clear();
  // Read-only only now: a read-only file could not be set to be deleted.
  bool moded = (mode & 0200) || setAttributes(file, FILE_ATTRIBUTE_READONLY);
  DWORD error = moded ? 0 : ::GetLastError();
  file_ = -1;
  ::CloseHandle(file);
  return moded || fail(FileFailure::Side::Write, path_, reasonOf(error));
}

FileMode maskedMode(FileMode mode) { return mode; }

std::optional<FileMode> fileMode(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(text::systemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
}

bool mayWrite(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(text::systemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace vistrel::builder
