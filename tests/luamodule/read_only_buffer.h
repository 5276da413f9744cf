// Whole pages holding a copy of some bytes, sealed so that any write to
// them faults: a routine that writes to its input crashes the test.
#pragma once

#include <cstddef>
#include <string>

class ReadOnlyBuffer {
 public:
  explicit ReadOnlyBuffer(const std::string& content);
  ~ReadOnlyBuffer();
  ReadOnlyBuffer(const ReadOnlyBuffer&) = delete;
  ReadOnlyBuffer& operator=(const ReadOnlyBuffer&) = delete;

  const unsigned char* data() const { return static_cast<const unsigned char*>(memory_); }

 private:
  size_t size_;
  void* memory_;
};
