/*
 * Maps private anonymous pages, enough whole pages to hold the content, copies the bytes in, then
 * drops write permission; the destructor unmaps that same rounded length.
 */
#include "read_only_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

size_t whole_pages(size_t n) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to the page size: with 4096-byte pages, 1 byte gives 4096 and 4097 gives 8192.
  return (n + page - 1) / page * page;
}

}  // namespace

ReadOnlyBuffer::ReadOnlyBuffer(const std::string& content) : size_(whole_pages(content.size())) {
  memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  std::memcpy(memory_, content.data(), content.size());
  mprotect(memory_, size_, PROT_READ);
}

ReadOnlyBuffer::~ReadOnlyBuffer() { munmap(memory_, size_); }
