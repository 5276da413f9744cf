// The IStream Media Foundation reads a ByteStream through: read, seek and size, nothing written.
#include "platform/mf/byte_stream_istream.h"

namespace vistrel::platform::mf {

// Clears the source under the same lock Read, Seek and Stat take, so once detach returns none of
// them touches the ByteStream again; each then answers STG_E_READFAULT.
void ByteStreamIStream::detach() {
  std::lock_guard lock(mutex_);
  source_ = nullptr;
}

HRESULT ByteStreamIStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ByteStreamIStream::AddRef() { return ++references_; }

ULONG ByteStreamIStream::Release() {
  // The count starts at one; the result of the decrement is kept, because the object is deleted at
  // zero and must not be read after.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT ByteStreamIStream::Read(void* buffer, ULONG size, ULONG* read) {
  std::lock_guard lock(mutex_);
  if (read) *read = 0;
  // The source is seeked to position_ on each read, since Seek only moves position_ and the
  // ByteStream's own position is not kept in step.
  if (!source_ || !source_->seek(position_)) return STG_E_READFAULT;
  ULONG total = 0;
  // A ByteStream may answer in parts; an IStream gives all that was asked
  // for unless the end came.
  while (total < size) {
    std::size_t got = 0;
    if (!source_->read(static_cast<char*>(buffer) + total, size - total, got)) return STG_E_READFAULT;
    if (got == 0) break;
    total += static_cast<ULONG>(got);
  }
  position_ += total;
  if (read) *read = total;
  // Fewer bytes than asked means S_FALSE, with *read telling how many came: asking 100 with 40
  // left gives 40 and S_FALSE, and position_ moves by 40.
  return total == size ? S_OK : S_FALSE;
}

HRESULT ByteStreamIStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  std::lock_guard lock(mutex_);
  if (!source_) return STG_E_READFAULT;
  LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                  : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                  : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(source_->size())
                                              : -1;
  // An unknown origin gives a base of -1 and is refused, as is a move before zero, such as
  // STREAM_SEEK_CUR at 10 moved by -20.
  if (base < 0 || base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<std::uint64_t>(base + move.QuadPart);
  if (newPosition) newPosition->QuadPart = position_;
  return S_OK;
}

HRESULT ByteStreamIStream::Stat(STATSTG* record, DWORD) {
  std::lock_guard lock(mutex_);
  if (!record) return STG_E_INVALIDPOINTER;
  if (!source_) return STG_E_READFAULT;
  *record = STATSTG{};
  record->type = STGTY_STREAM;
  record->cbSize.QuadPart = source_->size();
  record->grfMode = STGM_READ | STGM_SHARE_DENY_WRITE;
  return S_OK;
}

}  // namespace vistrel::platform::mf
