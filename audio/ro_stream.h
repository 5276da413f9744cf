// CROStream: a read-only stream over a window of a disk file (a sound stored inside a datafile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com.h"

namespace vistrel::store {
class InputFile;
}

namespace vistrel::audio {

// A read-only stream over a window of one file on disk: the bytes from
// `baseOffset` for `length` bytes, or to the end of the file when `length` is
// 0 or less.  Positions are relative to the window's start.  This is how the
// player reads a sound stored inside a datafile in place, without copying it.
//
// Offsets are 64-bit, so a sound stored beyond 2 GiB in a large datafile is
// read from the right place.
class CROStream final : public com::ReadOnlyStream {
 public:
  CROStream(std::int64_t baseOffset, std::int64_t length);

  // The next OpenFile reads this window.
  void setWindow(std::int64_t baseOffset, std::int64_t length);

  // Opens `path` for reading (closing a file still held); only regular
  // files are accepted (E_FAIL otherwise); positions at the window's start.
  com::HRESULT OpenFile(const std::string& path);

  com::HRESULT Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) override;
  com::HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override;
  // Only STATFLAG_NONAME is accepted; reports the window's length.
  com::HRESULT Stat(com::STATSTG* record, std::uint32_t flag) override;

  ~CROStream() override;

 private:
  // The window's length for the open file, or -1 (the file's error() says why).
  std::int64_t windowLength() const;
  com::HRESULT lastError() const;

  std::unique_ptr<store::InputFile> file_;
  std::int64_t baseOffset_ = 0;
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;  // from the window's start
};

}  // namespace vistrel::audio
