// libFuzzer target for the mem: URL split and the text cutter under it: any
// bytes, in either code page, split or are refused with at most one message.
#include <cstddef>
#include <cstdint>

#include "request_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistrel::fuzz::runMemUrlInput(data, size);
  return 0;
}
