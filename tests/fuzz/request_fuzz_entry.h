// The routines every request and mem: URL fuzz input goes through, shared by
// the libFuzzer targets and the replay test of saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mkfile_fuzz_entry.h"  // Violation

namespace vistrel::fuzz {

// Posts the bytes to processPostedData of a fresh DataCenter over a small
// writable datafile registered as "news", then hands them to handleRequest as
// a URL without a body and as the body of a script call. Every dialog is
// cancelled. A crash, an escaping exception or a broken promise (a body not
// answered, an answer that is not UTF-8, a failed request that changed the
// datafile) stops the fuzzer; a Violation says which promise.
void runRequestInput(const uint8_t* data, size_t size);

// Splits the bytes as a URL with parseMemUrl (UTF-8 and CP936 code pages) and
// cuts them with extractBetween, markers taken from the input's first bytes.
void runMemUrlInput(const uint8_t* data, size_t size);

}  // namespace vistrel::fuzz
