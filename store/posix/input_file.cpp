// InputFile on Linux: a file descriptor read with pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/store_file.h"

namespace vistrel::store {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

}  // namespace

// Not blocking, so that a pipe opens at once instead of waiting for a writer.
InputFile::InputFile(const std::string& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  struct stat st {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) {
    error_ = lastError();
  } else if (S_ISDIR(st.st_mode)) {
    error_ = std::make_error_code(std::errc::is_a_directory);
  } else {
    regular_ = S_ISREG(st.st_mode);
    return;
  }
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool InputFile::isOpen() const { return handle_ >= 0; }

std::optional<std::int64_t> InputFile::size() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) == 0) return st.st_size;
  error_ = lastError();
  return std::nullopt;
}

std::int64_t InputFile::readAt(std::int64_t offset, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, offset);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error_ = lastError();
    return -1;
  }
}

}  // namespace vistrel::store
