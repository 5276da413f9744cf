// Storing disk files in box_files: the input-file holder and the one box_files structure.
#pragma once

#include <string>
#include <string_view>

#include "mkfile/mkfile.h"

namespace vistrel::text {
class CodePage;
}

namespace vistrel::store {

// The one structure of a view of stored files.
inline constexpr std::string_view kStoredFilesDescription = "box_files[id:I,filename:S,data:B]";

// A disk file opened for reading, closed when this goes out of scope;
// fd() is negative (with errno set) when it could not be opened.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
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
