// Running one mem: request through a handler object, and the session that keeps the registered factories.
#include "protocol/mem_request.h"

#include "protocol/mem_protocol.h"

namespace vistrel::protocol {

namespace {

// Hears the one data report and the final result a handler gives per request.
// The answer's type is the web server's to set, from the same rule.
class RecordingSink final : public com::ComObject<com::IInternetProtocolSink> {
 public:
  com::HRESULT ReportProgress(std::uint32_t, std::string_view) override { return com::S_OK; }
  com::HRESULT ReportData(std::uint32_t, std::uint32_t, std::uint32_t progressMax) override {
    size = progressMax;
    return com::S_OK;
  }
  com::HRESULT ReportResult(com::HRESULT hr, std::uint32_t, std::string_view) override {
    result = hr;
    finished = true;
    return com::S_OK;
  }

  std::uint32_t size = 0;
  com::HRESULT result = com::S_OK;
  bool finished = false;

 private:
  ~RecordingSink() override = default;
};

// The answer of a handler object whose Start succeeded and reported `size`
// bytes: handed over when the object offers it, so that a large stored file
// is not copied again, else read straight into the string.
std::string wholeAnswer(com::IInternetProtocol& protocol, std::uint32_t size) {
  void* raw = nullptr;
  if (com::succeeded(protocol.QueryInterface(IMemAnswer::iid, &raw)))
    return com::ComPtr<IMemAnswer>::adopt(static_cast<IMemAnswer*>(raw))->TakeAnswer();
  std::string answer(size, '\0');
  std::uint32_t got = 0;
  for (;;) {
    std::uint32_t count = 0;
    com::HRESULT hr = protocol.Read(answer.data() + got, size - got, &count);
    got += count;
    if (hr != com::S_OK || got >= size) break;
  }
  answer.resize(got);
  return answer;
}

}  // namespace

std::optional<std::string> runMemRequest(com::IClassFactory& factory, std::string_view url, bool post,
                                         std::string body) {
  void* raw = nullptr;
  if (com::failed(factory.CreateInstance(nullptr, com::IInternetProtocol::iid, &raw))) return std::nullopt;
  auto protocol = com::ComPtr<com::IInternetProtocol>::adopt(static_cast<com::IInternetProtocol*>(raw));
  auto sink = com::makeObject<RecordingSink>();
  auto bind = com::makeObject<com::RequestBindInfo>(post ? com::BINDVERB_POST : com::BINDVERB_GET, std::move(body));
  std::optional<std::string> answer;
  if (protocol->Start(url, sink.get(), bind.get(), 0, 0) == com::S_OK && sink->finished && com::succeeded(sink->result))
    answer = wholeAnswer(*protocol, sink->size);
  protocol->Terminate(0);
  return answer;
}

com::HRESULT SchemeSession::RegisterNameSpace(com::IClassFactory* factory, const com::Clsid&, std::string_view scheme,
                                              std::span<const std::string_view>, std::uint32_t) {
  if (!factory) return com::E_POINTER;
  UnregisterNameSpace(nullptr, scheme);
  factory->AddRef();
  schemes_.emplace_back(std::string(scheme), com::ComPtr<com::IClassFactory>::adopt(factory));
  return com::S_OK;
}

com::HRESULT SchemeSession::UnregisterNameSpace(com::IClassFactory*, std::string_view scheme) {
  std::erase_if(schemes_, [&](const auto& entry) { return entry.first == scheme; });
  return com::S_OK;
}

com::IClassFactory* SchemeSession::factoryFor(std::string_view scheme) const {
  for (const auto& [name, factory] : schemes_)
    if (name == scheme) return factory.get();
  return nullptr;
}

}  // namespace vistrel::protocol
