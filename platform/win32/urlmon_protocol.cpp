// The mem: scheme in urlmon: a COM protocol object that urlmon creates
// (aggregated) per request, wrapping one of our handler objects, and the
// bridges from urlmon's sink and bind information to our interfaces.
//
// <windows.h> comes first: in this file S_OK, E_POINTER and the other result
// names are the system's macros, which have the values platform/com.h gives
// them, so results cross between the two models unchanged.
#include <urlmon.h>
#include <windows.h>
// windows.h first, then ours.
#include "platform/win32/urlmon_protocol.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/com.h"
#include "platform/mem_scheme_name.h"

namespace vistrel::platform::win32 {

namespace {

std::string utf8FromWide(const wchar_t* wide) {
  if (!wide || !*wide) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

GUID systemGuid(const com::Guid& guid) {
  GUID result{guid.data1, guid.data2, guid.data3, {}};
  std::memcpy(result.Data4, guid.data4, sizeof result.Data4);
  return result;
}

// ---------------------------------------------------------------- urlmon's side, as our interfaces

// A posted body urlmon hands over as a memory handle; the medium is ours to
// release once the handler is done with it.
class HGlobalBlock final : public com::GlobalMemory {
 public:
  explicit HGlobalBlock(STGMEDIUM medium) : medium_(medium) {}
  ~HGlobalBlock() override { ReleaseStgMedium(&medium_); }
  HGlobalBlock(const HGlobalBlock&) = delete;
  HGlobalBlock& operator=(const HGlobalBlock&) = delete;

  const std::byte* lock() override { return static_cast<const std::byte*>(GlobalLock(medium_.hGlobal)); }
  void unlock() override { GlobalUnlock(medium_.hGlobal); }
  std::size_t size() const override { return GlobalSize(medium_.hGlobal); }

 private:
  STGMEDIUM medium_;
};

// A posted body urlmon hands over as a stream.
class StreamBridge final : public com::ReadOnlyStream {
 public:
  explicit StreamBridge(::IStream* stream) : stream_(stream) { stream_->AddRef(); }
  com::HRESULT Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) override {
    ULONG count = 0;
    HRESULT hr = stream_->Read(buffer, capacity, &count);
    if (countRead) *countRead = count;
    return hr;
  }

 private:
  ~StreamBridge() override { stream_->Release(); }
  ::IStream* stream_;
};

class BindInfoBridge final : public com::ComObject<com::IInternetBindInfo> {
 public:
  explicit BindInfoBridge(::IInternetBindInfo* bindInfo) : bindInfo_(bindInfo) { bindInfo_->AddRef(); }

  com::HRESULT GetBindInfo(std::uint32_t* bindFlags, com::BindInfo* info) override {
    if (!bindFlags || !info) return E_POINTER;
    BINDINFO asked{};
    asked.cbSize = sizeof asked;
    DWORD flags = 0;
    HRESULT hr = bindInfo_->GetBindInfo(&flags, &asked);
    if (FAILED(hr)) return hr;
    *bindFlags = flags;
    std::uint32_t size = info->size;
    *info = com::BindInfo{};
    info->size = size;
    info->verb = asked.dwBindVerb;
    info->dataSize = asked.cbstgmedData;
    if (asked.stgmedData.tymed == TYMED_HGLOBAL && asked.stgmedData.hGlobal) {
      info->data.tymed = com::TYMED_HGLOBAL;
      info->data.global = std::make_shared<HGlobalBlock>(asked.stgmedData);
      asked.stgmedData = STGMEDIUM{};  // the block releases it
    } else if (asked.stgmedData.tymed == TYMED_ISTREAM && asked.stgmedData.pstm) {
      info->data.tymed = com::TYMED_ISTREAM;
      info->data.stream = com::makeObject<StreamBridge>(asked.stgmedData.pstm);
    }
    ReleaseBindInfo(&asked);
    return S_OK;
  }

  // The URL the binding is for, when Start was given none.
  std::string url() {
    LPOLESTR text = nullptr;
    ULONG fetched = 0;
    if (FAILED(bindInfo_->GetBindString(BINDSTRING_URL, &text, 1, &fetched)) || fetched == 0 || !text) return {};
    std::string url = utf8FromWide(text);
    CoTaskMemFree(text);
    return url;
  }

 private:
  ~BindInfoBridge() override { bindInfo_->Release(); }
  ::IInternetBindInfo* bindInfo_;
};

class SinkBridge final : public com::ComObject<com::IInternetProtocolSink> {
 public:
  explicit SinkBridge(::IInternetProtocolSink* sink) : sink_(sink) { sink_->AddRef(); }

  com::HRESULT ReportProgress(std::uint32_t status, std::string_view text) override {
    return sink_->ReportProgress(status, wideFromUtf8(text).c_str());
  }
  com::HRESULT ReportData(std::uint32_t flags, std::uint32_t progress, std::uint32_t progressMax) override {
    return sink_->ReportData(flags, progress, progressMax);
  }
  com::HRESULT ReportResult(com::HRESULT result, std::uint32_t error, std::string_view text) override {
    std::wstring wide = wideFromUtf8(text);
    return sink_->ReportResult(result, error, text.empty() ? nullptr : wide.c_str());
  }

 private:
  ~SinkBridge() override { sink_->Release(); }
  ::IInternetProtocolSink* sink_;
};

// ---------------------------------------------------------------- the protocol object urlmon sees

// One request's protocol object.  urlmon creates it aggregated: the outer
// object's unknown controls its lifetime and answers for it, and the inner
// unknown below is what the outer object holds.
class UrlmonProtocol final : public ::IInternetProtocol, public ::IInternetProtocolInfo {
 public:
  UrlmonProtocol(com::ComPtr<com::IClassFactory> handlers, ::IUnknown* outer)
      : handlers_(std::move(handlers)), inner_(*this), controlling_(outer ? outer : &inner_) {}

  ::IUnknown* innerUnknown() { return &inner_; }

  // IUnknown, for the protocol interfaces: the controlling unknown's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return controlling_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return controlling_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return controlling_->Release(); }

  // IInternetProtocolRoot
  HRESULT STDMETHODCALLTYPE Start(LPCWSTR url, ::IInternetProtocolSink* sink, ::IInternetBindInfo* bindInfo,
                                  DWORD flags, HANDLE_PTR reserved) override;
  HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA* data) override {
    if (!handler_) return E_UNEXPECTED;
    com::ProtocolData ours;
    if (data) ours = {data->grfFlags, data->dwState, data->pData, data->cbData};
    return handler_->Continue(data ? &ours : nullptr);
  }
  HRESULT STDMETHODCALLTYPE Abort(HRESULT reason, DWORD options) override {
    return handler_ ? handler_->Abort(reason, options) : S_OK;
  }
  // The binding is done with the request: the handler and its answer go at
  // once, whenever urlmon lets go of this object.
  HRESULT STDMETHODCALLTYPE Terminate(DWORD options) override {
    if (handler_) handler_->Terminate(options);
    handler_.reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Suspend() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }

  // IInternetProtocol
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG capacity, ULONG* countRead) override {
    if (countRead) *countRead = 0;
    if (!handler_) return S_FALSE;
    std::uint32_t count = 0;
    HRESULT hr = handler_->Read(buffer, capacity, &count);
    if (countRead) *countRead = count;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRequest(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnlockRequest() override { return S_OK; }

  // IInternetProtocolInfo
  HRESULT STDMETHODCALLTYPE ParseUrl(LPCWSTR url, PARSEACTION action, DWORD flags, LPWSTR result, DWORD capacity,
                                     DWORD* resultLength, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE CombineUrl(LPCWSTR, LPCWSTR, DWORD, LPWSTR, DWORD, DWORD*, DWORD) override {
    return INET_E_DEFAULT_ACTION;
  }
  HRESULT STDMETHODCALLTYPE CompareUrl(LPCWSTR first, LPCWSTR second, DWORD flags) override {
    com::ComPtr<com::IInternetProtocolInfo> info = handlerInfo();
    if (!info) return INET_E_DEFAULT_ACTION;
    return info->CompareUrl(utf8FromWide(first), utf8FromWide(second), flags);
  }
  HRESULT STDMETHODCALLTYPE QueryInfo(LPCWSTR, QUERYOPTION, DWORD, LPVOID, DWORD, DWORD*, DWORD) override {
    return INET_E_DEFAULT_ACTION;
  }

 private:
  class Inner final : public ::IUnknown {
   public:
    explicit Inner(UrlmonProtocol& owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return owner_.answer(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
      ULONG left = InterlockedDecrement(&references_);
      if (left == 0) delete &owner_;
      return left;
    }

   private:
    UrlmonProtocol& owner_;
    LONG references_ = 0;
  };

  HRESULT answer(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<::IUnknown*>(&inner_);
    } else if (iid == IID_IInternetProtocol || iid == IID_IInternetProtocolRoot) {
      *out = static_cast<::IInternetProtocol*>(this);
    } else if (iid == IID_IInternetProtocolInfo) {
      *out = static_cast<::IInternetProtocolInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    static_cast<::IUnknown*>(*out)->AddRef();
    return S_OK;
  }

  com::HRESULT newHandler() {
    void* raw = nullptr;
    com::HRESULT hr = handlers_->CreateInstance(nullptr, com::IInternetProtocol::iid, &raw);
    if (SUCCEEDED(hr)) handler_ = com::ComPtr<com::IInternetProtocol>::adopt(static_cast<com::IInternetProtocol*>(raw));
    return hr;
  }

  // The URL questions go to a handler object of their own: no request runs.
  com::ComPtr<com::IInternetProtocolInfo> handlerInfo() {
    void* raw = nullptr;
    if (FAILED(handlers_->CreateInstance(nullptr, com::IInternetProtocolInfo::iid, &raw))) return {};
    return com::ComPtr<com::IInternetProtocolInfo>::adopt(static_cast<com::IInternetProtocolInfo*>(raw));
  }

  com::ComPtr<com::IClassFactory> handlers_;
  Inner inner_;
  ::IUnknown* controlling_;
  com::ComPtr<com::IInternetProtocol> handler_;
};

HRESULT UrlmonProtocol::Start(LPCWSTR url, ::IInternetProtocolSink* sink, ::IInternetBindInfo* bindInfo, DWORD flags,
                              HANDLE_PTR reserved) {
  if (!sink) return E_POINTER;
  handler_.reset();
  if (HRESULT made = newHandler(); FAILED(made)) return made;
  com::ComPtr<BindInfoBridge> bind;
  if (bindInfo) bind = com::makeObject<BindInfoBridge>(bindInfo);
  // Our URLs are UTF-8: a name urlmon hands over as it was written
  // (中文.html) is then found as the same name is on every platform.
  std::string utf8Url = utf8FromWide(url);
  if (utf8Url.empty() && bind) utf8Url = bind->url();
  auto sinkBridge = com::makeObject<SinkBridge>(sink);
  HRESULT hr = handler_->Start(utf8Url, sinkBridge.get(), bind.get(), flags, reserved);
  // urlmon stops a request whose Start failed without Terminate and may
  // keep this object long after: the handler goes now.
  if (FAILED(hr)) handler_.reset();
  return hr;
}

HRESULT UrlmonProtocol::ParseUrl(LPCWSTR url, PARSEACTION action, DWORD flags, LPWSTR result, DWORD capacity,
                                 DWORD* resultLength, DWORD reserved) {
  com::ComPtr<com::IInternetProtocolInfo> info = handlerInfo();
  if (!info) return INET_E_DEFAULT_ACTION;
  const std::string utf8Url = utf8FromWide(url);
  std::uint32_t needed = 0;
  HRESULT hr = info->ParseUrl(utf8Url, action, flags, nullptr, 0, &needed, reserved);
  if (hr != E_POINTER || needed == 0) return hr;
  std::string parsed(needed, '\0');
  hr = info->ParseUrl(utf8Url, action, flags, parsed.data(), needed, &needed, reserved);
  if (FAILED(hr)) return hr;
  std::wstring wide = wideFromUtf8(std::string_view(parsed.data(), needed - 1));
  const auto wideNeeded = static_cast<DWORD>(wide.size() + 1);
  if (resultLength) *resultLength = wideNeeded;
  if (!result || capacity < wideNeeded) return E_POINTER;
  std::memcpy(result, wide.c_str(), wideNeeded * sizeof(wchar_t));
  return S_OK;
}

// The class object urlmon creates protocol objects with.
class UrlmonFactory final : public ::IClassFactory {
 public:
  explicit UrlmonFactory(com::ComPtr<com::IClassFactory> handlers) : handlers_(std::move(handlers)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<::IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(::IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) UrlmonProtocol(handlers_, outer);
    if (!object) return E_OUTOFMEMORY;
    // Held while it is asked, so a refused id destroys it.
    ::IUnknown* inner = object->innerUnknown();
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override { return handlers_->LockServer(lock != FALSE); }

 private:
  ~UrlmonFactory() = default;
  com::ComPtr<com::IClassFactory> handlers_;
  LONG references_ = 1;
};

}  // namespace

struct UrlmonMemProtocol::Registration {
  ::IInternetSession* session = nullptr;
  UrlmonFactory* factory = nullptr;

  ~Registration() {
    std::wstring scheme = wideFromUtf8(kMemScheme);
    session->UnregisterNameSpace(factory, scheme.c_str());
    session->Release();
    factory->Release();
  }
};

UrlmonMemProtocol::UrlmonMemProtocol() = default;
UrlmonMemProtocol::~UrlmonMemProtocol() = default;

com::HRESULT UrlmonMemProtocol::registerNameSpace(const com::Clsid& clsid, com::ComPtr<com::IClassFactory> handlers) {
  unregisterNameSpace();
  if (!handlers) return E_POINTER;
  ::IInternetSession* session = nullptr;
  HRESULT hr = CoInternetGetSession(0, &session, 0);
  if (FAILED(hr)) return hr;
  auto* factory = new (std::nothrow) UrlmonFactory(std::move(handlers));
  if (!factory) {
    session->Release();
    return E_OUTOFMEMORY;
  }
  std::wstring scheme = wideFromUtf8(kMemScheme);
  // No patterns: every URL of the scheme.
  hr = session->RegisterNameSpace(factory, systemGuid(clsid), scheme.c_str(), 0, nullptr, 0);
  if (FAILED(hr)) {
    factory->Release();
    session->Release();
    return hr;
  }
  registration_.reset(new Registration{session, factory});
  return S_OK;
}

void UrlmonMemProtocol::unregisterNameSpace() { registration_.reset(); }

}  // namespace vistrel::platform::win32
