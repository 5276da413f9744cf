// What the tool asks of the system beyond the standard library, one file
// per platform: posix/system.cpp and win32/system.cpp.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace vistrel::tools {

// Which file a path leads to: the same for every name the file has (a link
// to it, another hard link), so a file can be known under any of them.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// What the system tells of one entry of a folder.
struct EntryFacts {
  // A link (a symbolic link, a junction) is file_type::symlink unless followed.
  std::filesystem::file_type type = std::filesystem::file_type::none;
  uint64_t size = 0;  // of a regular file
  FileIdentity identity;
};

// The entry at `path` itself or, with `followLinks`, what it leads to. False,
// with `ec` set to the reason, when it cannot be looked at.
bool lookAt(const std::filesystem::path& path, bool followLinks, EntryFacts& facts, std::error_code& ec);

// The absolute path of what `path` leads to, every link on the way resolved.
std::filesystem::path realPath(const std::filesystem::path& path, std::error_code& ec);

// Whether standard error goes to a terminal a person watches (a progress bar
// is drawn there, and only there).
bool standardErrorIsTerminal();

// Has the allocator keep the large blocks it is handed back for the next
// ones, where it can be told to: the pack reads every file into a block of
// its own, a batch of them at a time.
void keepFreedMemoryForReuse();

}  // namespace vistrel::tools
