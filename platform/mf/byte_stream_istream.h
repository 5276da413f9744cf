// A COM IStream over a ByteStream, for Media Foundation to read a source in place.
#pragma once

#include <objidl.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/media_reader.h"

namespace vistrel::platform::mf {

// A read-only IStream reading the ByteStream's window, under a lock of its
// own (Media Foundation reads from its own threads).  Made with one
// reference.  detach() ends every further read: Media Foundation may hold
// the stream longer than the source is open.
class ByteStreamIStream final : public IStream {
 public:
  explicit ByteStreamIStream(ByteStream& source) : source_(&source) {}
  void detach();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* record, DWORD flag) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ~ByteStreamIStream() = default;

  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  ByteStream* source_;
  std::uint64_t position_ = 0;
};

}  // namespace vistrel::platform::mf
