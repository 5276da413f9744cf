// The mem: protocol handler object, its class factory and the registration of the mem namespace.
#include "protocol/mem_protocol.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "protocol/content_type.h"
#include "protocol/mem_url.h"

namespace vistrel::protocol {

using namespace com;

namespace {

// What every handler object of one factory shares.
struct HandlerContext {
  ServerModule& module;
  RequestHandler handler;
  text::CodePage codePage;
};

// Posted bodies come from the page; the announced size is not trusted for an
// allocation, only as the most to read.
constexpr std::uint32_t kStreamChunk = 64 * 1024;

std::string readPostedBody(BindInfo& info) {
  std::string body;
  if (info.verb != BINDVERB_POST || info.dataSize == 0) return body;
  if (info.data.tymed == TYMED_HGLOBAL && info.data.global) {
    // A block smaller than announced gives what it has. A block handed to
    // us alone is ours to empty: its bytes move on without a copy.
    std::shared_ptr<GlobalMemory>& block = info.data.global;
    body = block.use_count() == 1 ? block->takeBytes(info.dataSize) : block->copyBytes(info.dataSize);
  } else if (info.data.tymed == TYMED_ISTREAM && info.data.stream) {
    // A stream may hand out less than asked per call; read until the
    // announced length or the stream's end.
    std::uint32_t left = info.dataSize;
    while (left > 0) {
      std::uint32_t want = std::min(left, kStreamChunk);
      std::size_t at = body.size();
      body.resize(at + want);
      std::uint32_t got = 0;
      HRESULT hr = info.data.stream->Read(body.data() + at, want, &got);
      got = std::min(got, want);
      body.resize(at + got);
      if (failed(hr) || got == 0) break;
      left -= got;
    }
  }
  return body;
}

// The handler object of one mem: request.
class TMyBhoImpl final : public IInternetProtocol, public IInternetProtocolInfo, public IMyBho, public IMemAnswer {
 public:
  // Created with no references; `outer`, when given, is the controlling
  // unknown that the object's interfaces delegate to.
  TMyBhoImpl(std::shared_ptr<const HandlerContext> context, IUnknown* outer)
      : context_(std::move(context)), inner_(*this), controlling_(outer ? outer : &inner_), aggregated_(outer) {
    holdModuleLock();
  }
  ~TMyBhoImpl() { releaseModuleLock(); }

  IUnknown* innerUnknown() { return &inner_; }

  // IUnknown, for every interface of the object: delegated to the
  // controlling unknown.
  HRESULT QueryInterface(const Iid& iid, void** out) override { return controlling_->QueryInterface(iid, out); }
  std::uint32_t AddRef() override { return controlling_->AddRef(); }
  std::uint32_t Release() override { return controlling_->Release(); }

  // IInternetProtocolRoot
  HRESULT Start(std::string_view url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo, std::uint32_t flags,
                std::uintptr_t reserved) override;
  HRESULT Continue(const ProtocolData*) override { return S_OK; }
  HRESULT Abort(HRESULT reason, std::uint32_t options) override;
  HRESULT Terminate(std::uint32_t) override {
    sink_.reset();
    return S_OK;
  }
  HRESULT Suspend() override { return E_NOTIMPL; }
  HRESULT Resume() override { return E_NOTIMPL; }

  // IInternetProtocol
  HRESULT Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) override;
  HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT LockRequest(std::uint32_t) override { return S_OK; }
  HRESULT UnlockRequest() override { return S_OK; }

  // IMemAnswer
  std::string TakeAnswer() override {
    readPosition_ = 0;
    return std::exchange(response_, {});
  }

  // IInternetProtocolInfo
  HRESULT ParseUrl(std::string_view url, std::uint32_t action, std::uint32_t flags, char* result,
                   std::uint32_t capacity, std::uint32_t* resultLength, std::uint32_t reserved) override;
  HRESULT CombineUrl(std::string_view, std::string_view, std::uint32_t, char*, std::uint32_t, std::uint32_t*,
                     std::uint32_t) override {
    return INET_E_DEFAULT_ACTION;
  }
  HRESULT CompareUrl(std::string_view first, std::string_view second, std::uint32_t) override {
    return first == second ? S_OK : S_FALSE;
  }
  HRESULT QueryInfo(std::string_view, std::uint32_t, std::uint32_t, void*, std::uint32_t, std::uint32_t*,
                    std::uint32_t) override {
    return INET_E_DEFAULT_ACTION;
  }

 private:
  // The object's own IUnknown: it counts references and answers the
  // interface table.  Aggregated, it is what the outer object holds.
  class Inner final : public IUnknown {
   public:
    explicit Inner(TMyBhoImpl& owner) : owner_(owner) {}
    HRESULT QueryInterface(const Iid& iid, void** out) override { return owner_.answerInterface(iid, out); }
    std::uint32_t AddRef() override { return ++references_; }
    std::uint32_t Release() override {
      std::uint32_t left = --references_;
      if (left == 0) delete &owner_;
      return left;
    }

   private:
    TMyBhoImpl& owner_;
    std::uint32_t references_ = 0;
  };

  HRESULT answerInterface(const Iid& iid, void** out);
  // The object keeps the server running while it may still serve a request.
  // A caller that saw Start fail may stop the request without Terminate and
  // hold the object on, so a failed Start lets go of the lock at once.
  void holdModuleLock() {
    if (!holdsLock_) context_->module.lock();
    holdsLock_ = true;
  }
  void releaseModuleLock() {
    if (holdsLock_) context_->module.unlock();
    holdsLock_ = false;
  }
  HRESULT runRequest(std::string_view url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo);

  std::shared_ptr<const HandlerContext> context_;
  Inner inner_;
  IUnknown* controlling_;
  bool aggregated_;
  bool holdsLock_ = false;

  ComPtr<IInternetProtocolSink> sink_;
  BindInfo bindInfo_;
  std::uint32_t bindFlags_ = 0;
  std::string response_;
  std::size_t readPosition_ = 0;
};

HRESULT TMyBhoImpl::answerInterface(const Iid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The root and the protocol are one pointer; IUnknown is the first entry
  // unless we are aggregated, when it must be the inner unknown so the
  // outer object can tell its parts apart.
  if (iid == IInternetProtocol::iid || iid == IInternetProtocolRoot::iid || (iid == IUnknown::iid && !aggregated_)) {
    IInternetProtocol* protocol = this;
    protocol->AddRef();
    *out = protocol;
  } else if (iid == IInternetProtocolInfo::iid) {
    IInternetProtocolInfo* info = this;
    info->AddRef();
    *out = info;
  } else if (iid == IMemAnswer::iid) {
    IMemAnswer* answer = this;
    answer->AddRef();
    *out = answer;
  } else if (iid == IUnknown::iid) {
    inner_.AddRef();
    *out = static_cast<IUnknown*>(&inner_);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT TMyBhoImpl::Start(std::string_view url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo, std::uint32_t,
                          std::uintptr_t) {
  // The sink may release us from inside its reports; stay alive until we
  // have returned.
  ComPtr<IInternetProtocol> self(static_cast<IInternetProtocol*>(this));
  holdModuleLock();
  // Whatever goes wrong inside the request leaves here as a result code:
  // the browser adapter above us is C and cannot take an exception.
  HRESULT hr;
  try {
    hr = runRequest(url, sink, bindInfo);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  if (failed(hr)) {
    sink_.reset();
    response_.clear();
    releaseModuleLock();
  }
  return hr;
}

HRESULT TMyBhoImpl::runRequest(std::string_view url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo) {
  const HandlerContext& context = *context_;
  // A URL that is not UTF-8 came in the runtime code page already: it is
  // taken whole as it is, never converted in parts.
  std::string ansiUrl = text::isValidUtf8(url) ? context.codePage.utf8ToAnsi(url) : std::string(url);
  // Only the exact lower-case prefix is ours, although parseMemUrl would
  // accept any letter case: other spellings go to the browser's default.
  if (ansiUrl.find(kMemUrlPrefix) == std::string::npos) return INET_E_USE_DEFAULT_PROTOCOLHANDLER;
  // Without a sink nobody could hear the answer; do not run the request
  // (a script call may change data) for nobody.
  if (!sink) return E_POINTER;

  sink_.reset();
  bindInfo_ = BindInfo{};
  bindInfo_.size = kBindInfoSize;
  bindFlags_ = 0;
  if (bindInfo && failed(bindInfo->GetBindInfo(&bindFlags_, &bindInfo_))) {
    // A provider that failed may have half-filled the record: treat the
    // request as one without posted data.
    bindInfo_ = BindInfo{};
  }
  std::string body = readPostedBody(bindInfo_);
  releaseBindInfo(bindInfo_);
  const bool scriptCall = !body.empty();

  response_.clear();
  readPosition_ = 0;
  if (!context.handler || !context.handler(ansiUrl, std::move(body), response_))
    return INET_E_USE_DEFAULT_PROTOCOLHANDLER;

  sink_ = ComPtr<IInternetProtocolSink>(sink);
  // Sizes travel as 32-bit counts; an answer that does not fit cannot be
  // announced truthfully, so it is not served.
  if (response_.size() > std::numeric_limits<std::uint32_t>::max()) return E_OUTOFMEMORY;
  auto size = static_cast<std::uint32_t>(response_.size());
  ComPtr<IInternetProtocolSink> reportTo = sink_;
  // A binding settles the answer's type before its first data: without the
  // report it takes every answer for application/octet-stream.
  reportTo->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, memAnswerType(url, scriptCall));
  reportTo->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE, size, size);
  reportTo->ReportResult(S_OK, 0, {});
  return S_OK;
}

HRESULT TMyBhoImpl::Abort(HRESULT reason, std::uint32_t) {
  if (sink_) {
    ComPtr<IInternetProtocolSink> reportTo = sink_;
    reportTo->ReportResult(failed(reason) ? reason : E_ABORT, 0, {});
  }
  return S_OK;
}

HRESULT TMyBhoImpl::Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) {
  if (countRead) *countRead = 0;
  if (readPosition_ >= response_.size()) return S_FALSE;
  if (!buffer && capacity > 0) return E_POINTER;
  std::size_t n = std::min<std::size_t>(capacity, response_.size() - readPosition_);
  if (n > 0) std::memcpy(buffer, response_.data() + readPosition_, n);
  readPosition_ += n;
  if (countRead) *countRead = static_cast<std::uint32_t>(n);
  // The whole answer is ready from Start on, so a read never waits: S_OK
  // while bytes are left, S_FALSE with the last of them.  E_PENDING would
  // tell the caller to wait for a data report that never comes.
  return readPosition_ < response_.size() ? S_OK : S_FALSE;
}

HRESULT TMyBhoImpl::ParseUrl(std::string_view url, std::uint32_t action, std::uint32_t, char* result,
                             std::uint32_t capacity, std::uint32_t* resultLength, std::uint32_t) {
  if (action != PARSE_SECURITY_URL || url.find(kMemScheme) == std::string_view::npos) return INET_E_DEFAULT_ACTION;
  const auto needed = static_cast<std::uint32_t>(kSecurityUrl.size() + 1);
  // The caller learns the size it needs even when its buffer is too small;
  // nothing is written past (or into) a buffer that cannot hold it all.
  if (resultLength) *resultLength = needed;
  if (!result || capacity < needed) return E_POINTER;
  std::memcpy(result, kSecurityUrl.data(), kSecurityUrl.size());
  result[kSecurityUrl.size()] = '\0';
  return S_OK;
}

// The standard class factory, making handler objects that share one context.
class TMyBhoFactory final : public ComObject<IClassFactory> {
 public:
  explicit TMyBhoFactory(std::shared_ptr<const HandlerContext> context) : context_(std::move(context)) {}
  ~TMyBhoFactory() override = default;

  HRESULT CreateInstance(IUnknown* outer, const Iid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && !(iid == IUnknown::iid)) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) TMyBhoImpl(context_, outer);
    if (!object) return E_OUTOFMEMORY;
    // Hold the new object while asking it, so a refused id destroys it.
    IUnknown* inner = object->innerUnknown();
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
  }

  // Only locks this factory gave can be taken back, so an unbalanced
  // unlock cannot free the server while objects are alive.
  HRESULT LockServer(bool lock) override {
    if (lock) {
      ++serverLocks_;
      context_->module.lock();
      return S_OK;
    }
    if (serverLocks_ == 0) return E_UNEXPECTED;
    --serverLocks_;
    context_->module.unlock();
    return S_OK;
  }

 private:
  std::shared_ptr<const HandlerContext> context_;
  std::uint32_t serverLocks_ = 0;
};

}  // namespace

ComPtr<IClassFactory> createMemProtocolFactory(ServerModule& module, RequestHandler handler,
                                               const text::CodePage& codePage) {
  auto context = std::make_shared<const HandlerContext>(HandlerContext{module, std::move(handler), codePage});
  return makeObject<TMyBhoFactory>(std::move(context));
}

HRESULT MemProtocolRegistration::registerMemProtocol(ClassObjectTable& classObjects, IInternetSession* session) {
  unregisterMemProtocol();
  void* raw = nullptr;
  HRESULT hr = classObjects.getClassObject(CLSID_MyBho, IClassFactory::iid, &raw);
  if (failed(hr)) return hr;
  factory_ = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory*>(raw));
  if (!session) return E_POINTER;
  session_ = ComPtr<IInternetSession>(session);
  return session_->RegisterNameSpace(factory_.get(), CLSID_MyBho, kMemScheme, {}, 0);
}

void MemProtocolRegistration::unregisterMemProtocol() {
  if (session_) {
    session_->UnregisterNameSpace(factory_.get(), kMemScheme);
    session_.reset();
  }
  factory_.reset();
}

}  // namespace vistrel::protocol
