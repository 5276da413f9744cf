// The mem: protocol handler, `TMyBhoImpl`, as the browser side sees it: a
// class factory that makes one handler object per request, and the
// registration of the "mem" namespace with the browser's session.
//
// One request, as a browser adapter runs it:
//
//   ComPtr<IInternetProtocol> protocol;
//   void* raw = nullptr;
//   if (failed(factory->CreateInstance(nullptr, IInternetProtocol::iid, &raw))) fail the load;
//   protocol = ComPtr<IInternetProtocol>::adopt(static_cast<IInternetProtocol*>(raw));
//   auto bind = makeObject<RequestBindInfo>(post ? BINDVERB_POST : BINDVERB_GET, std::move(body));
//   HRESULT hr = protocol->Start(url, sink.get(), bind.get(), 0, 0);
//   // S_OK: before returning, Start has called
//   //   sink->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, type),
//   //   sink->ReportData(13, size, size) and sink->ReportResult(S_OK, 0, {});
//   //   now Read until it answers S_FALSE (S_OK means more is left; the
//   //   answer is whole from the start, so a read never answers E_PENDING).
//   // anything else: declined or failed; fail the load.  The object has
//   //   let go of its module lock already: a caller that stops there
//   //   without Terminate and keeps the object does not keep the server.
//   protocol->Terminate(0);
//   protocol.reset();  // the last reference: the module's lock goes with it
//
// URLs come in as UTF-8 (see platform/com.h) and are converted to the runtime
// code page before the request handler sees them (one that is not valid
// UTF-8 is taken as in the runtime code page already); answers are served as the
// request handler made them (UTF-8 for script calls, stored bytes for pages).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/com.h"
#include "platform/mem_scheme_name.h"
#include "text/codepage.h"

namespace vistrel::protocol {

// Our own fixed ids.
inline constexpr com::Clsid CLSID_MyBho{0x17b6b5a1, 0x77d5, 0x4bcb, {0xa7, 0x65, 0x2c, 0x58, 0x1b, 0xd0, 0x4c, 0xc6}};
inline constexpr com::Iid IID_IMyBho{0x0b980e65, 0x5600, 0x4077, {0xa9, 0x23, 0x6e, 0x90, 0x1c, 0xa5, 0x56, 0xd6}};
using platform::kMemScheme;
// Every mem: URL has this one security identity, so pages of all namespaces
// may script each other and post to any mem: URL.
inline constexpr std::string_view kSecurityUrl = "mem:/vistrel/1.html";

// The interface the handler's class declares beyond the protocol ones.  It
// has no methods and QueryInterface does not answer it.
class IMyBho : public com::IUnknown {
 public:
  using Base = com::IUnknown;
  static constexpr com::Iid iid = IID_IMyBho;

 protected:
  ~IMyBho() = default;
};

// The whole answer of a handler object whose Start succeeded, handed over
// instead of read: a browser side in the same process takes it so that a
// large stored file is not copied once more.  Reads after it find nothing.
class IMemAnswer : public com::IUnknown {
 public:
  using Base = com::IUnknown;
  static constexpr com::Iid iid{0x0b5c4705, 0x5441, 0x461f, {0xa1, 0xc2, 0x8b, 0x7f, 0x69, 0xdb, 0x74, 0xce}};
  virtual std::string TakeAnswer() = 0;

 protected:
  ~IMemAnswer() = default;
};

// Answers one request: `url` in the runtime code page, `body` the posted bytes
// (empty for a page load), handed over so a large one can be let go of as
// soon as it is read.  True when `response` (empty on entry) holds the answer
// to serve, false to decline.  DataCenter::handleRequest fits.
using RequestHandler = std::function<bool(std::string_view url, std::string body, std::string& response)>;

// The class factory of CLSID_MyBho.  Every handler object it makes, and each
// LockServer(true) not yet undone, holds one lock on `module`, which must
// outlive them.  `codePage` is the one URLs are converted to before they
// reach `handler`.
com::ComPtr<com::IClassFactory> createMemProtocolFactory(com::ServerModule& module, RequestHandler handler,
                                                         const text::CodePage& codePage);

// The "mem" namespace registration of this process: the class factory found
// for CLSID_MyBho and the session it was registered with.
class MemProtocolRegistration {
 public:
  MemProtocolRegistration() = default;
  MemProtocolRegistration(const MemProtocolRegistration&) = delete;
  MemProtocolRegistration& operator=(const MemProtocolRegistration&) = delete;
  ~MemProtocolRegistration() { unregisterMemProtocol(); }

  // Finds the class factory of CLSID_MyBho in `classObjects` and registers
  // it with `session` for the scheme "mem", every URL.  The first failing
  // step's code is the result (E_POINTER without a session).  A held
  // registration is undone first.
  com::HRESULT registerMemProtocol(com::ClassObjectTable& classObjects, com::IInternetSession* session);
  // Unregisters from the held session and lets go of both; harmless when
  // nothing is held.
  void unregisterMemProtocol();

 private:
  com::ComPtr<com::IClassFactory> factory_;
  com::ComPtr<com::IInternetSession> session_;
};

}  // namespace vistrel::protocol
