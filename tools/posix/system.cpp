// The tool's system calls on Linux.
#include "system.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vistrel::tools {

namespace {

namespace fs = std::filesystem;

fs::file_type typeOf(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  return fs::file_type::unknown;
}

}  // namespace

bool lookAt(const fs::path& path, bool followLinks, EntryFacts& facts, std::error_code& ec) {
  struct stat st {};
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  ec.clear();
  facts.type = typeOf(st.st_mode);
  facts.size = static_cast<uint64_t>(st.st_size);
  facts.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

fs::path realPath(const fs::path& path, std::error_code& ec) { return fs::canonical(path, ec); }

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Every file is read into a block of its own, which the storage keeps until
// the next commit has written it. glibc maps blocks that large afresh and
// hands them back when freed, and taking fresh pages from the kernel costs
// more than reading into them (tenfold on a virtual machine).
void keepFreedMemoryForReuse() {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most glibc takes
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace vistrel::tools
