// The one routine every mkfile fuzz input goes through, shared by the libFuzzer
// target and the replay test of saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace vistrel::fuzz {

// A broken promise of the library that is not a crash: a successful commit
// whose file does not reopen, a value that is not where location() says, ...
// Thrown (never caught) so that libFuzzer stops on it and the replay test fails.
class Violation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Opens the bytes as datafiles (whole, every appended datafile found from the
// end, and with a tail hidden), verifies and reads every value, then edits and
// commits a writable copy and reopens the result. mkfile::Error is the only
// accepted way for the library to refuse an input; anything else escapes.
void runMkfileInput(const uint8_t* data, size_t size);

}  // namespace vistrel::fuzz
