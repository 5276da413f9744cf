// A small object model in the manner of COM: interface ids, result codes,
// reference-counted objects reached through QueryInterface, class factories,
// a table of class objects and a server module's lock count.  It carries the
// mem: protocol handler and the browser adapter that calls it; its objects
// live in this process only, and the ids are our own values.
//
// Texts are UTF-8: std::string_view in, char buffers out, capacities and
// lengths counted in bytes (the answers we write are ASCII, so bytes and
// characters agree).
//
// Threads.  Everything here is called on the main thread, except the audio
// streams, which a decoder reads on its own thread; reference counts are
// atomic for that reason.
//
// The system's own headers (<windows.h>) define several result names below
// as macros with the same values.  This header sets those macros aside while
// it declares its constants and puts them back after, so it can share a
// translation unit with them in either order; after <windows.h> the plain
// names are the system's macros there, and `com::S_OK` cannot be spelled.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#pragma push_macro("S_OK")
#undef S_OK
#pragma push_macro("S_FALSE")
#undef S_FALSE
#pragma push_macro("E_NOTIMPL")
#undef E_NOTIMPL
#pragma push_macro("E_NOINTERFACE")
#undef E_NOINTERFACE
#pragma push_macro("E_POINTER")
#undef E_POINTER
#pragma push_macro("E_ABORT")
#undef E_ABORT
#pragma push_macro("E_FAIL")
#undef E_FAIL
#pragma push_macro("E_PENDING")
#undef E_PENDING
#pragma push_macro("E_UNEXPECTED")
#undef E_UNEXPECTED
#pragma push_macro("E_OUTOFMEMORY")
#undef E_OUTOFMEMORY
#pragma push_macro("E_INVALIDARG")
#undef E_INVALIDARG
#pragma push_macro("CLASS_E_NOAGGREGATION")
#undef CLASS_E_NOAGGREGATION
#pragma push_macro("REGDB_E_CLASSNOTREG")
#undef REGDB_E_CLASSNOTREG
#pragma push_macro("INET_E_USE_DEFAULT_PROTOCOLHANDLER")
#undef INET_E_USE_DEFAULT_PROTOCOLHANDLER
#pragma push_macro("INET_E_DEFAULT_ACTION")
#undef INET_E_DEFAULT_ACTION

namespace vistrel::com {

// ---------------------------------------------------------------- ids

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  friend constexpr bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.data4[i] != b.data4[i]) return false;
    return true;
  }
};
using Iid = Guid;
using Clsid = Guid;

// Registry text form with braces, upper-case hex: "{XXXXXXXX-XXXX-...}".
std::string toString(const Guid& guid);

// ---------------------------------------------------------------- results

using HRESULT = std::int32_t;

constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// Both names share one value: a protocol that declines a URL and an info
// method that leaves the work to the default all say "not mine".
inline constexpr HRESULT INET_E_USE_DEFAULT_PROTOCOLHANDLER = static_cast<HRESULT>(0x800C0011u);
inline constexpr HRESULT INET_E_DEFAULT_ACTION = static_cast<HRESULT>(0x800C0011u);

// A system error number as a result: a positive number e becomes
// 0x80070000 with the low 16 bits of e; 0 or a negative value is kept.
constexpr HRESULT hresultFromError(int error) {
  return error > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu)) : error;
}

// ---------------------------------------------------------------- values of the protocol calls

inline constexpr std::uint32_t BINDVERB_GET = 0;
inline constexpr std::uint32_t BINDVERB_POST = 1;

inline constexpr std::uint32_t TYMED_NULL = 0;
inline constexpr std::uint32_t TYMED_HGLOBAL = 1;
inline constexpr std::uint32_t TYMED_ISTREAM = 4;

inline constexpr std::uint32_t BSCF_FIRSTDATANOTIFICATION = 0x01;
inline constexpr std::uint32_t BSCF_LASTDATANOTIFICATION = 0x04;
inline constexpr std::uint32_t BSCF_DATAFULLYAVAILABLE = 0x08;

inline constexpr std::uint32_t PARSE_SECURITY_URL = 3;

// The progress a protocol reports before its data: the answer's MIME type.
inline constexpr std::uint32_t BINDSTATUS_MIMETYPEAVAILABLE = 13;

// The size a bind-information record announces before it is filled in.
inline constexpr std::uint32_t kBindInfoSize = 84;

// ---------------------------------------------------------------- interfaces
//
// Every interface names its id as `iid` and its parent as `Base`, so that
// ComPtr and ComObject can find both without tables.  Destructors are
// protected: objects go away through Release, never through delete on an
// interface.

class IUnknown {
 public:
  static constexpr Iid iid{0x273e0168, 0x5b0c, 0x4cac, {0xbb, 0x8a, 0x93, 0x99, 0xde, 0x85, 0x49, 0x05}};

  // Clears *out first; E_POINTER without an out pointer; E_NOINTERFACE for
  // an id the object does not answer; otherwise adds a reference.
  virtual HRESULT QueryInterface(const Iid& iid, void** out) = 0;
  // Both return the new count, for tests and diagnostics only.
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// A byte stream read and written from its current position.
class ISequentialStream : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr Iid iid{0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};

  // Copies up to `capacity` bytes; fewer (down to 0) at the end of the
  // stream.  *countRead, when given, receives the count.
  virtual HRESULT Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) = 0;
  virtual HRESULT Write(const void* buffer, std::uint32_t size, std::uint32_t* countWritten) = 0;

 protected:
  ~ISequentialStream() = default;
};

inline constexpr std::uint32_t STREAM_SEEK_SET = 0;
inline constexpr std::uint32_t STREAM_SEEK_CUR = 1;
inline constexpr std::uint32_t STREAM_SEEK_END = 2;

inline constexpr std::uint32_t STATFLAG_DEFAULT = 0;
inline constexpr std::uint32_t STATFLAG_NONAME = 1;

inline constexpr std::uint32_t STGTY_STREAM = 2;

// What Stat tells about a stream.  We never hand out a name.
struct STATSTG {
  std::uint32_t type = 0;
  std::uint64_t cbSize = 0;
  std::uint32_t grfMode = 0;
  std::uint32_t grfLocksSupported = 0;
  std::uint32_t grfStateBits = 0;
};

// A seekable stream.
class IStream : public ISequentialStream {
 public:
  using Base = ISequentialStream;
  static constexpr Iid iid{0xe1590161, 0x1e02, 0x453d, {0xa8, 0xa7, 0x66, 0x08, 0xe0, 0x2f, 0x0a, 0x77}};

  // Moves to `move` from the origin (STREAM_SEEK_*); *newPosition, when
  // given, receives the position from the stream's start.
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, std::uint64_t size, std::uint64_t* countRead,
                         std::uint64_t* countWritten) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t size, std::uint32_t lockType) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t size, std::uint32_t lockType) = 0;
  virtual HRESULT Stat(STATSTG* record, std::uint32_t flag) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};

// A movable memory block handed over in a storage medium.  lock() pins it and
// yields its bytes (null when it cannot be locked); every successful lock is
// paired with unlock().
class GlobalMemory {
 public:
  virtual ~GlobalMemory() = default;
  virtual const std::byte* lock() = 0;
  virtual void unlock() = 0;
  virtual std::size_t size() const = 0;

  // The first `count` bytes (all of them when the block holds fewer), copied;
  // empty when the block does not lock.
  std::string copyBytes(std::size_t count);
  // The same bytes, for the block's only holder, who is done with it after:
  // a block may hand them over rather than copy them, and is empty then.
  virtual std::string takeBytes(std::size_t count) { return copyBytes(count); }
};

// A block that holds its bytes in memory and always locks.
class MemoryBlock final : public GlobalMemory {
 public:
  explicit MemoryBlock(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::byte* lock() override { return reinterpret_cast<const std::byte*>(bytes_.data()); }
  void unlock() override {}
  std::size_t size() const override { return bytes_.size(); }
  std::string takeBytes(std::size_t count) override;

 private:
  std::string bytes_;
};

// ---------------------------------------------------------------- smart pointer

// Owns one reference.  `put()` hands out the address for an out parameter
// after releasing what was held.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference on `p`.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // From a pointer to an implementation or a derived interface.
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U> other) : p_(other.detach()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Adopts a reference the caller already owns.
  static ComPtr adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Gives up the reference without releasing it.
  T* detach() { return std::exchange(p_, nullptr); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  T** put() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// QueryInterface by the interface's own id.
template <class T>
HRESULT queryInterface(IUnknown* object, ComPtr<T>& result) {
  result.reset();
  if (!object) return E_POINTER;
  void* raw = nullptr;
  HRESULT hr = object->QueryInterface(T::iid, &raw);
  if (succeeded(hr)) result = ComPtr<T>::adopt(static_cast<T*>(raw));
  return hr;
}

// ---------------------------------------------------------------- plain objects

// A reference-counted object implementing `Interfaces...` (each with its
// parents), created with `new` and gone when the count falls to 0.  For
// objects that need no aggregation and answer every interface they derive
// from: sinks, bind information, streams, sessions, factories.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT QueryInterface(const Iid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::iid) {
      IUnknown* unknown = firstUnknown();
      unknown->AddRef();
      *out = unknown;
      return S_OK;
    }
    if ((find<Interfaces>(iid, out) || ...)) return S_OK;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  template <class First, class...>
  struct FirstOf {
    using type = First;
  };
  IUnknown* firstUnknown() { return static_cast<typename FirstOf<Interfaces...>::type*>(this); }

  template <class I>
  bool find(const Iid& iid, void** out) {
    return findIn<I, I>(iid, out);
  }
  // Walks from the implemented interface `Leaf` up through its parents.
  template <class Leaf, class I>
  bool findIn(const Iid& iid, void** out) {
    if constexpr (std::is_same_v<I, IUnknown>) {
      return false;
    } else {
      if (iid == I::iid) {
        Leaf* leaf = static_cast<Leaf*>(this);
        leaf->AddRef();
        *out = static_cast<I*>(leaf);
        return true;
      }
      return findIn<Leaf, typename I::Base>(iid, out);
    }
  }

  std::atomic<std::uint32_t> references_ = 0;
};

// Creates a ComObject-derived `T` and hands out the first reference.
template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// A stream that can only be read: every changing operation answers
// E_NOTIMPL, and so do Seek and Stat until a stream overrides them.
class ReadOnlyStream : public ComObject<IStream> {
 public:
  HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(std::uint64_t) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

// ---------------------------------------------------------------- class factories and the server

class IClassFactory : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr Iid iid{0x36ae5e94, 0x082f, 0x438e, {0x8c, 0xc2, 0x6d, 0xce, 0x9d, 0xeb, 0x79, 0x7a}};

  // With an `outer` object the new object is aggregated into it, and `iid`
  // must then be IUnknown's (the inner unknown is handed back).
  virtual HRESULT CreateInstance(IUnknown* outer, const Iid& iid, void** out) = 0;
  // Keeps the server running while a client means to create objects later.
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The lock count of a server: live objects and factory locks.  A host that
// closes or quits when nothing is left in use watches `lockCount` and is told
// through the callback each time the count falls to 0.
class ServerModule {
 public:
  ServerModule() = default;
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;

  long lockCount() const { return locks_; }
  void lock() { ++locks_; }
  // Never goes below 0; the callback runs after the count has reached 0,
  // and may itself lock again.
  void unlock();
  void setOnLastUnlock(std::function<void()> callback) { onLastUnlock_ = std::move(callback); }

 private:
  long locks_ = 0;
  std::function<void()> onLastUnlock_;
};

// The process's class objects by class id, for a server to publish its
// factories and for code in the process to find them again.
class ClassObjectTable {
 public:
  ClassObjectTable() = default;
  ClassObjectTable(const ClassObjectTable&) = delete;
  ClassObjectTable& operator=(const ClassObjectTable&) = delete;

  // Holds a reference to `object` until it is revoked; a later
  // registration of the same class id shadows the earlier one.
  HRESULT registerClassObject(const Clsid& clsid, IUnknown* object, std::uint32_t* cookie);
  HRESULT revokeClassObject(std::uint32_t cookie);
  void revokeAll();
  // REGDB_E_CLASSNOTREG when nothing is registered under `clsid`.
  HRESULT getClassObject(const Clsid& clsid, const Iid& iid, void** out);

 private:
  struct Entry {
    std::uint32_t cookie;
    Clsid clsid;
    ComPtr<IUnknown> object;
  };
  std::vector<Entry> entries_;
  std::uint32_t nextCookie_ = 1;
};

// ---------------------------------------------------------------- the pluggable-protocol interfaces

struct StorageMedium {
  std::uint32_t tymed = TYMED_NULL;
  std::shared_ptr<GlobalMemory> global;  // TYMED_HGLOBAL
  ComPtr<IStream> stream;                // TYMED_ISTREAM
};

// What the caller of a protocol knows about the request.
struct BindInfo {
  std::uint32_t size = kBindInfoSize;  // announced by the receiver before it asks
  std::uint32_t verb = BINDVERB_GET;
  std::uint32_t dataSize = 0;  // bytes of posted data in `data`
  StorageMedium data;
};

// Lets go of the medium a bind-information provider handed over.
void releaseBindInfo(BindInfo& info);

class IInternetBindInfo : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr Iid iid{0x9b203ff4, 0xfb7f, 0x405e, {0x98, 0xc6, 0x67, 0x2a, 0xe7, 0xa0, 0x8d, 0xca}};

  virtual HRESULT GetBindInfo(std::uint32_t* bindFlags, BindInfo* info) = 0;

 protected:
  ~IInternetBindInfo() = default;
};

// Bind information for a request known in full when it starts: a GET, or a
// POST whose body is handed over in a memory block.  Browser adapters that
// have the whole body at hand need nothing more.  A request is started once:
// the first ask gets the block for its own, so a large body is never copied
// on its way to the handler; a later ask gets the verb without data.
class RequestBindInfo final : public ComObject<IInternetBindInfo> {
 public:
  RequestBindInfo(std::uint32_t verb, std::string body);
  HRESULT GetBindInfo(std::uint32_t* bindFlags, BindInfo* info) override;

 private:
  ~RequestBindInfo() override = default;
  std::uint32_t verb_;
  std::shared_ptr<MemoryBlock> body_;
};

// Where a protocol reports what it has for the caller.
class IInternetProtocolSink : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr Iid iid{0x41fd7c0b, 0x9a46, 0x4e0d, {0x93, 0x96, 0x73, 0xd5, 0xe1, 0xf3, 0xc4, 0x83}};

  // `status` is a BINDSTATUS_ value and `text` what it says (the MIME type
  // for BINDSTATUS_MIMETYPEAVAILABLE).
  virtual HRESULT ReportProgress(std::uint32_t status, std::string_view text) = 0;
  // `flags` are BSCF_ values; sizes in bytes.
  virtual HRESULT ReportData(std::uint32_t flags, std::uint32_t progress, std::uint32_t progressMax) = 0;
  // The request's end; an empty `text` is no text.
  virtual HRESULT ReportResult(HRESULT result, std::uint32_t error, std::string_view text) = 0;

 protected:
  ~IInternetProtocolSink() = default;
};

struct ProtocolData {
  std::uint32_t flags = 0;
  std::uint32_t state = 0;
  void* data = nullptr;
  std::uint32_t size = 0;
};

class IInternetProtocolRoot : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr Iid iid{0x92038c09, 0x0652, 0x4801, {0xb0, 0x22, 0xff, 0x75, 0x2d, 0x7a, 0xd7, 0x34}};

  virtual HRESULT Start(std::string_view url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo,
                        std::uint32_t flags, std::uintptr_t reserved) = 0;
  virtual HRESULT Continue(const ProtocolData* data) = 0;
  virtual HRESULT Abort(HRESULT reason, std::uint32_t options) = 0;
  virtual HRESULT Terminate(std::uint32_t options) = 0;
  virtual HRESULT Suspend() = 0;
  virtual HRESULT Resume() = 0;

 protected:
  ~IInternetProtocolRoot() = default;
};

class IInternetProtocol : public IInternetProtocolRoot {
 public:
  using Base = IInternetProtocolRoot;
  static constexpr Iid iid{0xa1086b43, 0x4728, 0x4a93, {0xa2, 0x46, 0xfb, 0x2e, 0x0d, 0xf4, 0x32, 0x80}};

  virtual HRESULT Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) = 0;
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT LockRequest(std::uint32_t options) = 0;
  virtual HRESULT UnlockRequest() = 0;

 protected:
  ~IInternetProtocol() = default;
};

class IInternetProtocolInfo : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr Iid iid{0x87d2ee78, 0xb068, 0x4187, {0xad, 0x4b, 0x74, 0x3a, 0x61, 0x12, 0xd3, 0x58}};

  // `result` holds `capacity` bytes; *resultLength counts the terminating
  // zero.
  virtual HRESULT ParseUrl(std::string_view url, std::uint32_t action, std::uint32_t flags, char* result,
                           std::uint32_t capacity, std::uint32_t* resultLength, std::uint32_t reserved) = 0;
  virtual HRESULT CombineUrl(std::string_view baseUrl, std::string_view relativeUrl, std::uint32_t flags, char* result,
                             std::uint32_t capacity, std::uint32_t* resultLength, std::uint32_t reserved) = 0;
  virtual HRESULT CompareUrl(std::string_view first, std::string_view second, std::uint32_t flags) = 0;
  virtual HRESULT QueryInfo(std::string_view url, std::uint32_t option, std::uint32_t flags, void* buffer,
                            std::uint32_t capacity, std::uint32_t* resultLength, std::uint32_t reserved) = 0;

 protected:
  ~IInternetProtocolInfo() = default;
};

// The browser side's table of pluggable protocols for this process.
class IInternetSession : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr Iid iid{0x82b553b4, 0x8c29, 0x43c0, {0xb4, 0x9e, 0xe9, 0xf3, 0xfd, 0x84, 0x79, 0xa8}};

  // From now on requests for `scheme` create their protocol objects through
  // `factory`.  An empty `patterns` list means every URL of the scheme.
  virtual HRESULT RegisterNameSpace(IClassFactory* factory, const Clsid& clsid, std::string_view scheme,
                                    std::span<const std::string_view> patterns, std::uint32_t reserved) = 0;
  virtual HRESULT UnregisterNameSpace(IClassFactory* factory, std::string_view scheme) = 0;

 protected:
  ~IInternetSession() = default;
};

}  // namespace vistrel::com

#pragma pop_macro("S_OK")
#pragma pop_macro("S_FALSE")
#pragma pop_macro("E_NOTIMPL")
#pragma pop_macro("E_NOINTERFACE")
#pragma pop_macro("E_POINTER")
#pragma pop_macro("E_ABORT")
#pragma pop_macro("E_FAIL")
#pragma pop_macro("E_PENDING")
#pragma pop_macro("E_UNEXPECTED")
#pragma pop_macro("E_OUTOFMEMORY")
#pragma pop_macro("E_INVALIDARG")
#pragma pop_macro("CLASS_E_NOAGGREGATION")
#pragma pop_macro("REGDB_E_CLASSNOTREG")
#pragma pop_macro("INET_E_USE_DEFAULT_PROTOCOLHANDLER")
#pragma pop_macro("INET_E_DEFAULT_ACTION")
