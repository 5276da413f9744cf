// Strong randomness from the system's preferred generator.
#include "platform/strong_random.h"

#include <windows.h>
// bcrypt.h needs the types windows.h defines.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace vistrel::platform {

bool fillStrongRandom(unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace vistrel::platform
