// The mem: handler behind the system's URL layer, end to end: each request
// is an asynchronous binding of a URL moniker, as a browser makes it, heard
// by a small bind-status callback.
#include <urlmon.h>
#include <windows.h>
// windows.h first, then ours.
#include "platform/win32/urlmon_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/mem_protocol.h"
#include "protocol/percent_decoding.h"
#include "protocol/script_calls.h"

namespace {

using vistrel::protocol::testing::callAnswer;

// Two passes: the first asks only for the length in UTF-16 units, for example 2 for the six bytes
// of "中文"; an explicit length means no terminator is counted, and empty or unconvertible input
// gives an empty string.
std::wstring wide(std::string_view utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

// A length of -1 makes the count include the terminator, hence size - 1; a null pointer or a
// failed conversion gives an empty string.
std::string utf8(const wchar_t* text) {
  if (!text) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

// What one binding delivered.
struct Fetched {
  // Stays E_FAIL until OnStopBinding reports the binding's own result.
  HRESULT result = E_FAIL;
  std::string bytes;
  std::string mimeType;
  // The text OnStopBinding passed, printed when a test sees a failure.
  std::string stopText;
};

// The client side of one binding: asks for pulled, asynchronous data, posts
// `body` when given, and gathers what arrives.
class Client final : public IBindStatusCallback {
 public:
  // The object starts with one reference, which fetch owns and gives up at its end.
  explicit Client(std::optional<std::string> body) : body_(std::move(body)) {}

  // Only IUnknown and IBindStatusCallback are answered; any other interface gets E_NOINTERFACE
  // with a null pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IBindStatusCallback) return E_NOINTERFACE;
    *out = static_cast<IBindStatusCallback*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  // The destructor is private, so deletion happens only here, when the last reference goes.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  // The MIME type arrives as a progress report; if it came more than once, the last one wins.
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG status, LPCWSTR text) override {
    if (status == BINDSTATUS_MIMETYPEAVAILABLE) fetched.mimeType = utf8(text);
    return S_OK;
  }
  // Ends the binding: drops the stream held since OnDataAvailable and sets done, which pumpUntil
  // watches.
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR text) override {
    fetched.result = result;
    fetched.stopText = utf8(text);
    if (stream_) stream_->Release();
    stream_ = nullptr;
    done = true;
    return S_OK;
  }
  // Asynchronous, pulled data: urlmon tells the client data is there and the client reads it; the
  // cache flags ask for a fresh copy and no cache write.
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override {
    *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA | BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE;
    // The caller sets cbSize for the BINDINFO it passes, so only that many bytes are cleared and
    // cbSize is put back.
    DWORD size = info->cbSize;
    std::memset(info, 0, size);
    info->cbSize = size;
    // With a body the request becomes a POST whose data is an HGLOBAL of exactly the body's size.
    if (body_) {
      // A block of its own each time: the binding releases what it is given.
      HGLOBAL block = GlobalAlloc(GMEM_FIXED, body_->size());
      if (!block) return E_OUTOFMEMORY;
      std::memcpy(block, body_->data(), body_->size());
      info->dwBindVerb = BINDVERB_POST;
      info->stgmedData.tymed = TYMED_HGLOBAL;
      info->stgmedData.hGlobal = block;
      info->cbstgmedData = static_cast<DWORD>(body_->size());
    }
    return S_OK;
  }
  // The first notification that carries a stream is kept; each notification then drains as much as
  // can be read now, stopping at anything but S_OK with bytes, such as E_PENDING before the rest
  // has come, and the next notification carries on.
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM* medium) override {
    if (!stream_ && medium && medium->tymed == TYMED_ISTREAM) {
      stream_ = medium->pstm;
      stream_->AddRef();
    }
    if (!stream_) return S_OK;
    for (;;) {
      ULONG count = 0;
      HRESULT hr = stream_->Read(piece_.data(), static_cast<ULONG>(piece_.size()), &count);
      // Appended before the result is checked, since a read may return bytes together with a
      // result other than S_OK.
      fetched.bytes.append(piece_.data(), count);
      if (hr != S_OK || count == 0) break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  Fetched fetched;
  bool done = false;

 private:
  ~Client() = default;
  std::optional<std::string> body_;
  IStream* stream_ = nullptr;
  // One 1 MiB buffer reused by every read: a 50 MiB file takes at least 50 reads.
  std::string piece_ = std::string(1 << 20, '\0');
  LONG references_ = 1;
};

void runPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Runs the thread's messages (urlmon's asynchronous work arrives as
// messages) until `done` or a minute has passed.
template <class Done>
void pumpUntil(Done done) {
  // A binding that never stops ends the wait after a minute, and fetch then reports E_ABORT.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    runPendingMessages();
    // With no handles this waits up to 5 ms or until a message arrives, so the loop neither spins
    // nor sleeps past new work.
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// The context registers the client for the binding; BindToStorage with it returns at once, and the
// data then arrives through the client while the thread's messages are pumped.
Fetched fetch(std::string_view url, std::optional<std::string> body = std::nullopt) {
  auto* client = new Client(std::move(body));
  IBindCtx* context = nullptr;
  IMoniker* moniker = nullptr;
  Fetched fetched;
  if (SUCCEEDED(CreateAsyncBindCtx(0, client, nullptr, &context)) &&
      SUCCEEDED(CreateURLMonikerEx(nullptr, wide(url).c_str(), &moniker, URL_MK_UNIFORM))) {
    IStream* stream = nullptr;
    HRESULT hr = moniker->BindToStorage(context, nullptr, IID_IStream, reinterpret_cast<void**>(&stream));
    // Any stream handed back here is not read; the bytes come only through OnDataAvailable.
    if (stream) stream->Release();
    if (SUCCEEDED(hr)) pumpUntil([&] { return client->done; });
    fetched = client->fetched;
    // A binding that never finished counts as failed: with BindToStorage's own error if it failed,
    // otherwise E_ABORT for the timeout.
    if (!client->done) fetched.result = FAILED(hr) ? hr : E_ABORT;
  }
  if (moniker) moniker->Release();
  if (context) context->Release();
  // Only fetch's reference goes here; the binding may still hold others until its messages have
  // run.
  client->Release();
  // urlmon lets go of the protocol object from its messages.
  runPendingMessages();
  return fetched;
}

// The application's host and its default namespace; every page URL in these tests starts with it.
constexpr std::string_view kPages = "mem://vistrel/default/";

// The pages and script calls of one application, served as the runtime does:
// a stored name is looked up as written, then percent-decoded.
struct Site {
  std::map<std::string, std::string> files;
  std::string lastBody;

  // Any non-empty body is a script call and is answered from the body alone, whatever the URL;
  // otherwise the URL names a page.
  bool serve(std::string_view url, std::string body, std::string& response) {
    if (!body.empty()) {
      lastBody = body;
      response = callAnswer(body);
      return true;
    }
    if (url.substr(0, kPages.size()) != kPages) return false;
    std::string name(url.substr(kPages.size()));
    // The query is dropped: "index.html?from=menu" looks up "index.html".
    name = name.substr(0, name.find('?'));
    auto found = files.find(name);
    if (found == files.end()) {
      // A name not found as written is tried once more decoded: "%E4%B8%AD%E6%96%87.html" becomes
      // "中文.html"; when no name comes out, the request is declined.
      if (auto decoded = vistrel::protocol::decodeFileName(name, vistrel::text::CodePage::utf8()))
        found = files.find(*decoded);
    }
    // Returning false declines the request, and the binding is expected to fail.
    if (found == files.end()) return false;
    response = found->second;
    return true;
  }
};

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // Multiplying by 131 varies each byte, and i / 65536 shifts the pattern every 64 KiB: byte 0 is
  // 0 but byte 65536 is 1, so a 64 KiB chunk delivered in the wrong place differs.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 65536) & 0xFF);
  return bytes;
}

class Urlmon : public ::testing::Test {
 protected:
  // Once per suite: the single-threaded apartment is what delivers urlmon's asynchronous work as
  // messages on this thread.
  static void SetUpTestSuite() { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  static void TearDownTestSuite() { CoUninitialize(); }

  // Every mem: request from the bindings below reaches site.serve through this factory; the module
  // counts the locks its objects hold.
  void SetUp() override {
    auto handlers = vistrel::protocol::createMemProtocolFactory(
        module,
        [this](std::string_view url, std::string body, std::string& response) {
          return site.serve(url, std::move(body), response);
        },
        vistrel::text::CodePage::utf8());
    ASSERT_EQ(registration.registerNameSpace(vistrel::protocol::CLSID_MyBho, handlers), S_OK);
  }
  // Without unregistering, the next test's registration would meet this one's still in place.
  void TearDown() override { registration.unregisterNameSpace(); }

  vistrel::com::ServerModule module;
  Site site;
  vistrel::platform::win32::UrlmonMemProtocol registration;
};

TEST_F(Urlmon, PagesComeWholeWithTheirType) {
  site.files = {
      {"index.html", "<!doctype html><title>a</title>"},
      {"data.json", R"({"rows":[1,2,3]})"},
      {"big.bin", patterned(200 * 1024)},
      {"中文.html", "<p>中文</p>"},
      {"a b.html", "<p>space</p>"},
  };
  struct Case {
    const char* url;
    const char* file;
    const char* type;
  } cases[] = {
      {"mem://vistrel/default/index.html", "index.html", "text/html"},
      {"mem://vistrel/default/index.html?from=menu", "index.html", "text/html"},
      {"mem://vistrel/default/data.json", "data.json", "application/json"},
      {"mem://vistrel/default/big.bin", "big.bin", "application/octet-stream"},
      {"mem://vistrel/default/中文.html", "中文.html", "text/html"},
      {"mem://vistrel/default/%E4%B8%AD%E6%96%87.html", "中文.html", "text/html"},
      {"mem://vistrel/default/a b.html", "a b.html", "text/html"},
      {"mem://vistrel/default/a%20b.html", "a b.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Fetched fetched = fetch(c.url);
    EXPECT_EQ(fetched.result, S_OK) << fetched.stopText;
    // Compared with == so a failure prints the size instead of a 200 KiB byte dump.
    EXPECT_TRUE(fetched.bytes == site.files[c.file]) << fetched.bytes.size() << " bytes";
    EXPECT_EQ(fetched.mimeType, c.type);
  }
  // No lock left after all the bindings: no protocol object outlives its request.
  EXPECT_EQ(module.lockCount(), 0);
}

TEST_F(Urlmon, AFiftyMegabyteStoredFileComesWhole) {
  // 52428800 bytes, 50 reads of the client's 1 MiB buffer at the least.
  constexpr std::size_t kSize = 50u << 20;
  site.files["stored.bin"] = patterned(kSize);
  auto start = std::chrono::steady_clock::now();
  Fetched fetched = fetch("mem://vistrel/default/stored.bin");
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Only reported; no check depends on the time.
  std::printf("50 MiB through urlmon in %.2f s\n", seconds);
  EXPECT_EQ(fetched.result, S_OK);
  ASSERT_EQ(fetched.bytes.size(), kSize);
  EXPECT_TRUE(fetched.bytes == site.files["stored.bin"]);
  EXPECT_EQ(module.lockCount(), 0);
}

// The program closes when its last lock goes: a declined request must not
// keep one, although urlmon stops it without Terminate.
TEST_F(Urlmon, AMissingPageFailsTheBindingAndKeepsNoLock) {
  site.files["index.html"] = "here";
  // A name that is absent, an escaped "../index.html" that is no stored name, and an escape that
  // may not decode at all: each must be declined.
  for (const char* url : {"mem://vistrel/default/missing.html", "mem://vistrel/default/%2E%2E/index.html",
                          "mem://vistrel/default/%FF.html"}) {
    SCOPED_TRACE(url);
    Fetched fetched = fetch(url);
    EXPECT_TRUE(FAILED(fetched.result));
    EXPECT_TRUE(fetched.bytes.empty());
    EXPECT_EQ(module.lockCount(), 0);
  }
}

TEST_F(Urlmon, ScriptCallsAreAnsweredAsOnEveryPlatform) {
  // The shared list of script calls, each with its URL and the body it posts.
  for (const auto& call : vistrel::protocol::testing::scriptCalls()) {
    SCOPED_TRACE(call.name);
    site.lastBody.clear();
    Fetched fetched = fetch(call.url, call.body);
    EXPECT_EQ(fetched.result, S_OK) << fetched.stopText;
    // The recorded body shows the whole post reached the handler, not just its start.
    EXPECT_TRUE(site.lastBody == call.body) << site.lastBody.size() << " of " << call.body.size() << " bytes posted";
    EXPECT_TRUE(fetched.bytes == callAnswer(call.body)) << fetched.bytes.size() << " bytes answered";
    EXPECT_EQ(fetched.mimeType, "text/plain; charset=utf-8");
  }
  EXPECT_EQ(module.lockCount(), 0);
}

}  // namespace
