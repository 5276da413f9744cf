#include "read_only_buffer.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

// VirtualAlloc hands out whole pages, so the size needs no rounding.
ReadOnlyBuffer::ReadOnlyBuffer(const std::string& content) : size_(content.size()) {
  memory_ = VirtualAlloc(nullptr, size_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (memory_ == nullptr) throw std::runtime_error("VirtualAlloc failed");
  std::memcpy(memory_, content.data(), content.size());
  DWORD previous;
  VirtualProtect(memory_, size_, PAGE_READONLY, &previous);
}

ReadOnlyBuffer::~ReadOnlyBuffer() { VirtualFree(memory_, 0, MEM_RELEASE); }
