// libFuzzer target for mkfile: random and mutated datafiles must open, verify,
// read, edit and commit without crashing, hanging or allocating without bound.
#include <cstddef>
#include <cstdint>

#include "mkfile_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistrel::fuzz::runMkfileInput(data, size);
  return 0;
}
