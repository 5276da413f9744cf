// Storing disk files in box_files: the input-file holder and the one box_files structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "mkfile/mkfile.h"

namespace vistrel::text {
class CodePage;
}

namespace vistrel::store {

// The one structure of a view of stored files.
inline constexpr std::string_view kStoredFilesDescription = "box_files[id:I,filename:S,data:B]";

// A disk file opened for reading, closed when this goes out of scope. Other
// writers may go on writing, renaming or deleting it meanwhile, as they may
// on Linux. A folder does not open (error() is_a_directory); a device or a
// pipe opens, without waiting for a writer, but is not regular.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool isOpen() const;
  bool isRegular() const { return regular_; }
  // The file's length now, or nothing (see error()).
  std::optional<std::int64_t> size();
  // Reads up to `size` bytes from `offset`: how many it read, 0 at the end
  // of the file, -1 on failure (see error()).
  std::int64_t readAt(std::int64_t offset, char* buffer, std::size_t size);
  // Why opening or the last call failed: an errno value on Linux, a
  // GetLastError value on Windows (either way hresultFromError takes it).
  std::error_code error() const { return error_; }
  // The file descriptor, or the HANDLE on Windows, for the system's own
  // copying between files.
  std::intptr_t nativeHandle() const { return handle_; }

 private:
  std::intptr_t handle_;
  bool regular_ = false;
  std::error_code error_;
};

// The whole of a disk file. Throws std::runtime_error "cannot read "
// followed by `what`, the path and the reason (`what` names the kind of file,
// such as "manifest "), or "cannot store PATH: ..." for a file larger than a
// datafile holds.
std::string readWholeFile(const std::string& path, std::string_view what = {});

// Stores the bytes of the disk file at `path` in the view under `name`
// (lower-cased, backslashes made forward slashes): replaces the data of the
// row already holding that name, or adds a row whose id follows the last
// row's. Throws std::runtime_error naming the file when it cannot be read
// or held (std::bad_alloc when memory runs out); nothing is stored then.
void storeFile(mkfile::Storage& storage, std::string_view viewName, const std::string& path, std::string_view name,
               const text::CodePage& codePage);

}  // namespace vistrel::store
