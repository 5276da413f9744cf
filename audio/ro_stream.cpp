// CROStream: positioned reads of a window of one disk file, for sounds stored inside datafiles.
#include "audio/ro_stream.h"

#include <algorithm>
#include <cerrno>

#include "store/store_file.h"

namespace vistrel::audio {

using namespace com;

CROStream::CROStream(std::int64_t baseOffset, std::int64_t length) : baseOffset_(baseOffset), length_(length) {}

CROStream::~CROStream() = default;

// Leaves position_ as it is; OpenFile resets it to 0, so reads start at the new window's start
// only after the next OpenFile.
void CROStream::setWindow(std::int64_t baseOffset, std::int64_t length) {
  baseOffset_ = baseOffset;
  length_ = length;
}

HRESULT CROStream::OpenFile(const std::string& path) {
  // Dropping the old file first means a failed open leaves no file, so Read, Seek and Stat then
  // return E_UNEXPECTED instead of reading the previous file.
  file_.reset();
  auto file = std::make_unique<store::InputFile>(path);
  if (!file->isOpen()) {
    std::error_code error = file->error();
    return error == std::errc::is_a_directory ? E_FAIL : hresultFromError(error.value());
  }
  // A device or a pipe (opened without waiting for a writer) is no sound file.
  if (!file->isRegular()) return E_FAIL;
  file_ = std::move(file);
  position_ = 0;
  return S_OK;
}

HRESULT CROStream::lastError() const { return hresultFromError(file_->error().value()); }

std::int64_t CROStream::windowLength() const {
  // With no fixed length, the window runs to the file's current end. For example, size 1000 and
  // baseOffset 1200 give 0, not a negative length.
  if (length_ > 0) return length_;
  std::optional<std::int64_t> size = file_->size();
  if (!size) return -1;
  return std::max<std::int64_t>(0, *size - baseOffset_);
}

HRESULT CROStream::Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) {
  if (countRead) *countRead = 0;
  if (!file_) return E_UNEXPECTED;
  std::int64_t window = windowLength();
  if (window < 0) return lastError();
  // Seek may place position_ past the window's end, so left is clamped to 0. For example, window
  // 100, position 90 and capacity 64 give wanted 10.
  std::int64_t left = std::max<std::int64_t>(0, window - position_);
  std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(capacity, left));
  std::size_t got = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (got < wanted) {
    // readAt may return fewer bytes than asked, so the loop reads on from where it stopped until
    // wanted is reached or the file ends.
    std::int64_t n = file_->readAt(baseOffset_ + position_ + static_cast<std::int64_t>(got), bytes + got, wanted - got);
    if (n < 0) return lastError();
    if (n == 0) break;  // the file is shorter than the window
    got += static_cast<std::size_t>(n);
  }
  // Only bytes actually read move the position. An error inside the loop returns before this line,
  // leaving position_ unchanged.
  position_ += static_cast<std::int64_t>(got);
  if (countRead) *countRead = static_cast<std::uint32_t>(got);
  return S_OK;
}

HRESULT CROStream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) {
  if (!file_) return E_UNEXPECTED;
  std::int64_t target = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      target = move;
      break;
    case STREAM_SEEK_CUR:
      target = position_ + move;
      break;
    case STREAM_SEEK_END: {
      std::int64_t window = windowLength();
      if (window < 0) return lastError();
      target = window + move;
      break;
    }
    default:
      return E_INVALIDARG;
  }
  // Before the window's first byte: refused as a seek before a file's start.
  if (target < 0) return hresultFromError(EINVAL);
  // A target past the window's end is accepted; Read then returns S_OK with 0 bytes there.
  position_ = target;
  if (newPosition) *newPosition = static_cast<std::uint64_t>(target);
  return S_OK;
}

HRESULT CROStream::Stat(STATSTG* record, std::uint32_t flag) {
  if (!record || flag != STATFLAG_NONAME) return E_INVALIDARG;
  if (!file_) return E_UNEXPECTED;
  std::int64_t window = windowLength();
  if (window < 0) return lastError();
  *record = STATSTG{};
  record->type = STGTY_STREAM;
  record->cbSize = static_cast<std::uint64_t>(window);
  return S_OK;
}

}  // namespace vistrel::audio
