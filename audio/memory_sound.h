// MemorySound: a sound held only in memory, exposed as a file path for the player.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::audio {

// A copy of a sound's bytes in an anonymous in-memory file, for a sound that
// exists only in memory (a value not yet committed to its datafile): the
// player opens it by path like any file on disk.  The path stays valid while
// this object lives; a stream opened on it stays valid after.
class MemorySound {
 public:
  explicit MemorySound(std::string_view bytes);
  ~MemorySound();
  MemorySound(const MemorySound&) = delete;
  MemorySound& operator=(const MemorySound&) = delete;

  // Empty when the memory file could not be made.
  std::string path() const;

 private:
  int fd_ = -1;
};

}  // namespace vistrel::audio
