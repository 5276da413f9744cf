// Bytes from the system's source of strong randomness.
#pragma once

#include <cstddef>

namespace vistrel::platform {

// Fills `size` bytes at `bytes` with randomness fit for secrets (tokens
// another process must not guess). False when the system could not give it.
bool fillStrongRandom(unsigned char* bytes, std::size_t size);

}  // namespace vistrel::platform
