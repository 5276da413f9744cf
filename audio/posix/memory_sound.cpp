// MemorySound: a sound held only in memory, exposed as an anonymous file the player can open by path.
#include "audio/memory_sound.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace vistrel::audio {

MemorySound::MemorySound(std::string_view bytes) : fd_(::memfd_create("vistrel-sound", MFD_CLOEXEC)) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd_);
      fd_ = -1;
    } else {
      done += static_cast<size_t>(n);
    }
  }
}

MemorySound::~MemorySound() {
  if (fd_ >= 0) ::close(fd_);
}

std::string MemorySound::path() const { return fd_ >= 0 ? "/proc/self/fd/" + std::to_string(fd_) : std::string(); }

}  // namespace vistrel::audio
