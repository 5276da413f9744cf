// MemorySound on Linux: an anonymous memory file, opened by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "audio/memory_sound.h"

namespace vistrel::audio {

MemorySound::MemorySound(std::string_view bytes) {
  int fd = ::memfd_create("vistrel-sound", MFD_CLOEXEC);
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fd = -1;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  file_ = fd;
  if (fd >= 0) path_ = "/proc/self/fd/" + std::to_string(fd);
}

MemorySound::~MemorySound() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

}  // namespace vistrel::audio
