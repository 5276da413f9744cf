// The mem: scheme in the system's URL layer (urlmon): every mem: URL a
// binding of this process asks for is answered by one of our handler objects
// (protocol/mem_protocol.h), through a COM object urlmon can create and
// aggregate.  COM must be initialised on the thread that registers, which is
// the thread the handler objects are then called on.
#pragma once

#include <memory>

#include "platform/com.h"

namespace vistrel::platform::win32 {

class UrlmonMemProtocol {
 public:
  UrlmonMemProtocol();
  UrlmonMemProtocol(const UrlmonMemProtocol&) = delete;
  UrlmonMemProtocol& operator=(const UrlmonMemProtocol&) = delete;
  ~UrlmonMemProtocol();

  // Registers the "mem" namespace with the process's URL session under the
  // class id `clsid`, every URL of it served by objects `handlers` makes (a
  // factory of IInternetProtocol objects, such as createMemProtocolFactory's).
  // A held registration is undone first; the system's result is returned.
  com::HRESULT registerNameSpace(const com::Clsid& clsid, com::ComPtr<com::IClassFactory> handlers);
  // Harmless when nothing is registered.
  void unregisterNameSpace();

 private:
  struct Registration;
  std::unique_ptr<Registration> registration_;
};

}  // namespace vistrel::platform::win32
