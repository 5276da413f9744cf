// Which folder keeps an application's website data (local storage, IndexedDB,
// caches): one per application, named from what the app says it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mkfile {
class Storage;
}

namespace vistrel::text {
class CodePage;
}

namespace vistrel::shell {

// The folder every application's data folder lives in, under the XDG data
// and cache folders, so that no app id can take the name of another
// program's folder there.
inline constexpr std::string_view kDataParentFolder = "vistrel";

// The first non-empty of the app id, the namespace and the program's file
// name, made safe as one file name: letters, digits, "-", "_" and "." (not
// leading) stay, every other byte becomes %XX, so different names never meet.
// Very long names are cut and keep a hash of the whole.
std::string storageFolderName(std::string_view appId, std::string_view ns, std::string_view programFileName);

// The same, with the app id (box_config) and namespace (sys_info) read from
// the application's main datafile.
std::string storageFolderName(mkfile::Storage& mainDatafile, std::string_view programFileName,
                              const text::CodePage& codePage);

// Website data used to live in a folder named after the program's file,
// right under the XDG data and cache folders. When `base`/kDataParentFolder/
// `folderName` does not exist yet and `base`/`programFileName` holds the
// engine's data, that folder moves there, so an updated program keeps what
// its pages stored. True when it moved.
bool adoptOldDataFolder(const std::filesystem::path& base, std::string_view programFileName,
                        std::string_view folderName);

}  // namespace vistrel::shell
