// libFuzzer target for the script interface: any posted body, and any URL,
// must be answered or declined without crashing, hanging or throwing, and a
// request that fails must leave the datafile as it was.
#include <cstddef>
#include <cstdint>

#include "request_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistrel::fuzz::runRequestInput(data, size);
  return 0;
}
