// Strong randomness from the kernel.
#include "platform/strong_random.h"

#include <sys/random.h>

#include <cerrno>

namespace vistrel::platform {

bool fillStrongRandom(unsigned char* bytes, std::size_t size) {
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so it loops until all are filled; EINTR retries,
  // and any other error or a zero result fails.
  while (filled < size) {
    ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace vistrel::platform
