// Running one mem: request through the registered protocol handler, as the browser side does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace vistrel::protocol {

// Runs one mem: request the way the browser's URL layer does: a fresh handler
// object from the class factory, Start with a sink and the request's bind
// information, then the answer (taken over whole when the object offers
// IMemAnswer, else Read after the data report), then Terminate and release.
// Returns the answer's bytes, or nothing when the handler declined or failed
// (the browser then fails the load). `url` is UTF-8; `post` with `body` for a
// request that carries one, which goes on to the handler without a copy.
std::optional<std::string> runMemRequest(com::IClassFactory& factory, std::string_view url, bool post,
                                         std::string body);

// The browser's side of a namespace registration: it keeps the class factory
// registered for each scheme, and a browser adapter serves that scheme's
// requests through it. Our browser has one session per process.
class SchemeSession final : public com::ComObject<com::IInternetSession> {
 public:
  com::HRESULT RegisterNameSpace(com::IClassFactory* factory, const com::Clsid& clsid, std::string_view scheme,
                                 std::span<const std::string_view> patterns, std::uint32_t reserved) override;
  com::HRESULT UnregisterNameSpace(com::IClassFactory* factory, std::string_view scheme) override;
  // The factory registered for the scheme, or null.
  com::IClassFactory* factoryFor(std::string_view scheme) const;

 private:
  ~SchemeSession() override = default;
  std::vector<std::pair<std::string, com::ComPtr<com::IClassFactory>>> schemes_;
};

}  // namespace vistrel::protocol
