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

// Stores the bytes of the disk file at `path` in the view under `name`
// (lower-cased, backslashes made forward slashes): replaces the data of the
// row already holding that name, or adds a row whose id follows the last
// row's. Throws std::runtime_error naming the file when it cannot be read;
// nothing is stored then.
void storeFile(mkfile::Storage& storage, std::string_view viewName, const std::string& path, std::string_view name,
               const text::CodePage& codePage);

}  // namespace vistrel::store
