// MemorySound: a sound held only in memory, exposed as a file path for the player.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel::audio {

// A copy of a sound's bytes in a file kept in memory, for a sound that
// exists only in memory (a value not yet committed to its datafile): the
// player opens it by path like any file on disk.  The path stays valid while
// this object lives; a stream opened on it stays valid after.  On Linux the
// file is anonymous (memfd); on Windows it is a temporary file the system
// keeps in its cache and deletes once the last handle on it closes.
class MemorySound {
 public:
  explicit MemorySound(std::string_view bytes);
  ~MemorySound();
  MemorySound(const MemorySound&) = delete;
  MemorySound& operator=(const MemorySound&) = delete;

  // Empty when the memory file could not be made.
  const std::string& path() const { return path_; }

 private:
  std::intptr_t file_ = -1;  // a descriptor, or a HANDLE on Windows
  std::string path_;
};

}  // namespace vistrel::audio
