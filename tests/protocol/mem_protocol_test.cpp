// The mem: protocol handler through its class factory, as the browser adapter
// drives it: a fake sink, fake bind-information providers and posted data in
// memory blocks and streams.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/mem_protocol.h"
#include "script_calls.h"

namespace {

using namespace vistrel::com;
using vistrel::protocol::CLSID_MyBho;
using vistrel::protocol::IMemAnswer;
using vistrel::protocol::IMyBho;

// AddRef then Release leaves the count as it was and returns it, since Release answers the count
// after its decrement. The caller must already hold a reference, so that this Release does not
// free the object.
std::uint32_t referencesOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// ---------------------------------------------------------------- fakes

struct Report {
  // Each sink call becomes one Report, kept in call order; the three numeric fields change meaning
  // with the kind, as noted beside them.
  enum Kind { Progress, Data, Result } kind;
  std::uint32_t flagsOrError;  // or the progress status
  std::int64_t first;          // progress, or the result code
  std::uint32_t second;        // progress maximum
  std::string text = {};       // what a progress report says
  // The defaulted equality compares every field, text included, so whole report sequences are
  // matched with one EXPECT_EQ.
  bool operator==(const Report&) const = default;
};

// A protocol sink that records every report in order and always answers S_OK.
class FakeSink : public ComObject<IInternetProtocolSink> {
 public:
  std::vector<Report> reports;
  // Released from inside the final report, as an adapter that finishes the
  // request there would.
  IUnknown* releaseOnResult = nullptr;

  HRESULT ReportProgress(std::uint32_t status, std::string_view text) override {
    reports.push_back({Report::Progress, status, 0, 0, std::string(text)});
    return S_OK;
  }
  HRESULT ReportData(std::uint32_t flags, std::uint32_t progress, std::uint32_t progressMax) override {
    reports.push_back({Report::Data, flags, progress, progressMax});
    return S_OK;
  }
  HRESULT ReportResult(HRESULT result, std::uint32_t error, std::string_view text) override {
    // A result report must carry no text.
    EXPECT_TRUE(text.empty());
    reports.push_back({Report::Result, error, result, 0});
    // exchange clears the pointer before Release, so a later result report releases nothing. The
    // Release may destroy the protocol object while that object is still inside the call that
    // reported.
    if (IUnknown* object = std::exchange(releaseOnResult, nullptr)) object->Release();
    return S_OK;
  }
};

// A bind-information provider that answers every request with the same BindInfo and result code.
class FakeBindInfo : public ComObject<IInternetBindInfo> {
 public:
  explicit FakeBindInfo(BindInfo answer, HRESULT result = S_OK) : answer_(std::move(answer)), result_(result) {}
  // The size the caller set in its BindInfo before asking, checked against kBindInfoSize.
  std::optional<std::uint32_t> sizeAsked;

  HRESULT GetBindInfo(std::uint32_t* bindFlags, BindInfo* info) override {
    sizeAsked = info->size;
    *bindFlags = 0x2000;
    // The caller's size is saved and put back after the copy, so the answer's own size field never
    // replaces what the caller declared.
    std::uint32_t size = info->size;
    *info = answer_;
    info->size = size;
    // The result is returned after info has been filled, so a failing provider still leaves data
    // behind; the "provider failing" case expects an empty body all the same.
    return result_;
  }

 private:
  BindInfo answer_;
  HRESULT result_;
};

// Hands out at most `chunk` bytes per read; fails once `failAt` bytes are out.
class FakeStream : public ReadOnlyStream {
 public:
  FakeStream(std::string bytes, std::uint32_t chunk, std::size_t failAt = std::string::npos)
      : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt) {}

  // With chunk 3 and a larger capacity, every read returns S_FALSE while bytes remain. The "stream
  // in small pieces" case therefore shows the reader going on after S_FALSE until it has the
  // announced size or a read brings no bytes.
  HRESULT Read(void* buffer, std::uint32_t capacity, std::uint32_t* countRead) override {
    *countRead = 0;
    // Once failAt_ bytes are out, every read fails. With chunk 2 and failAt 4 the reads give "ab"
    // and "cd", then E_FAIL, and the expected body "abcd" is what came before the failure.
    if (at_ >= failAt_) return E_FAIL;
    // The count is the least of the capacity, the chunk and what is left, so it is 0 at the end.
    std::size_t n = std::min<std::size_t>({capacity, chunk_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *countRead = static_cast<std::uint32_t>(n);
    // S_FALSE marks a read shorter than asked for, as IStream does.
    return n < capacity ? S_FALSE : S_OK;
  }

 private:
  std::string bytes_;
  std::uint32_t chunk_;
  std::size_t failAt_;
  std::size_t at_ = 0;
};

// A block that cannot be locked, or whose locks we count.
class CountingBlock : public GlobalMemory {
 public:
  // lock answers nullptr when the block is not lockable and otherwise counts each lock, so a count
  // back at 0 shows each lock was matched by an unlock.
  CountingBlock(std::string bytes, bool lockable) : bytes_(std::move(bytes)), lockable_(lockable) {}
  int locked = 0;

  const std::byte* lock() override {
    if (!lockable_) return nullptr;
    ++locked;
    return reinterpret_cast<const std::byte*>(bytes_.data());
  }
  void unlock() override { --locked; }
  std::size_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  bool lockable_;
};

// A POST BindInfo announcing dataSize bytes in a medium of kind tymed, held in a memory block, a
// stream, or neither.
BindInfo post(std::uint32_t dataSize, std::uint32_t tymed, std::shared_ptr<GlobalMemory> global,
              IStream* stream = nullptr) {
  BindInfo info;
  info.verb = BINDVERB_POST;
  info.dataSize = dataSize;
  info.data.tymed = tymed;
  info.data.global = std::move(global);
  info.data.stream = ComPtr<IStream>(stream);
  return info;
}

// A POST whose announced size equals the memory block's length.
BindInfo postBlock(std::string_view bytes) {
  return post(static_cast<std::uint32_t>(bytes.size()), TYMED_HGLOBAL,
              std::make_shared<MemoryBlock>(std::string(bytes)));
}

// What the request handler saw and is to answer.
struct Handler {
  // Reset before each Start; the count shows whether Start reached the handler at all.
  int calls = 0;
  std::string url;
  std::string body;
  bool accept = true;
  std::string answer;
  bool answerCalls = false;  // answers with callAnswer(body) instead
  // Which exception, if any, the callback throws before writing a response.
  enum { None, Runtime, Memory } raise = None;

  // The callback captures this, so the Handler must outlive the protocol objects that call it; in
  // the fixture it is declared before factory and destroyed after it.
  vistrel::protocol::RequestHandler callback() {
    return [this](std::string_view u, std::string_view b, std::string& response) {
      ++calls;
      url = u;
      body = b;
      // The response string handed in must start empty on every call.
      EXPECT_TRUE(response.empty());
      if (raise == Runtime) throw std::runtime_error("conversion");
      if (raise == Memory) throw std::bad_alloc();
      response = answerCalls ? vistrel::protocol::testing::callAnswer(b) : answer;
      // false declines the request; whatever was written to response is then not served, as
      // StartDeclinesWhatIsNotOurs checks.
      return accept;
    };
  }
};

// The fixture's factory is bound to the module, the Handler's callback and a UTF-8 code page;
// newProtocol makes its objects.
class MemProtocol : public ::testing::Test {
 protected:
  MemProtocol() {
    // Runs each time the module's lock count falls to 0; lastUnlocks counts those falls, and the
    // check confirms the count is 0 when the callback runs.
    module.setOnLastUnlock([this] {
      ++lastUnlocks;
      EXPECT_EQ(module.lockCount(), 0);
    });
    factory = vistrel::protocol::createMemProtocolFactory(module, handler.callback(), vistrel::text::CodePage::utf8());
  }

  // CreateInstance already hands back one reference, so adopt takes it over without another
  // AddRef.
  ComPtr<IInternetProtocol> newProtocol() {
    void* raw = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IInternetProtocol::iid, &raw), S_OK);
    return ComPtr<IInternetProtocol>::adopt(static_cast<IInternetProtocol*>(raw));
  }

  // Reads the whole answer with reads of `capacity`, noting each step.
  static std::vector<std::pair<HRESULT, std::uint32_t>> readAll(IInternetProtocol& protocol, std::uint32_t capacity,
                                                                std::string& bytes) {
    // Each step records the result and count of one Read; reading stops at the first result other
    // than S_OK, or after 64 reads.
    std::vector<std::pair<HRESULT, std::uint32_t>> steps;
    // One spare byte past the capacity holds a '#' that must survive every read.
    std::vector<char> buffer(capacity + 1, '#');
    for (int guard = 0; guard < 64; ++guard) {
      // A preset that no read here would return, so a read that leaves the count unset shows in
      // the steps.
      std::uint32_t count = 12345;
      HRESULT hr = protocol.Read(buffer.data(), capacity, &count);
      steps.emplace_back(hr, count);
      EXPECT_EQ(buffer[capacity], '#') << "wrote past the capacity";
      // min keeps the append inside the buffer even if a read reports more than it was given room
      // for.
      bytes.append(buffer.data(), std::min(count, capacity));
      if (hr != S_OK) break;
    }
    return steps;
  }

  // module and handler are built before factory, which uses both, and are destroyed after it.
  ServerModule module;
  int lastUnlocks = 0;
  Handler handler;
  ComPtr<IClassFactory> factory;
};

// ---------------------------------------------------------------- Start

TEST_F(MemProtocol, StartTakesTheBodyFromWhereverThePostKeepsIt) {
  // Start must find the posted body wherever the bind information keeps it, always return S_OK,
  // and call the handler once. No provider, a GET, a medium that is neither block nor stream, a
  // missing medium, an unlockable block, size 0, a GET verb over a POST's medium and a failing
  // provider each give an empty body. Announced size and actual length yield the smaller: "abcdef"
  // announced as 3 gives "abc", and "abc" announced as 99 gives "abc".
  const std::string json = R"({"function":"sql_query","sql":"select * from a.b"})";
  // Made outside the cases so that its lock count can be checked once all cases have run.
  auto locked = std::make_shared<CountingBlock>("xyz", true);
  struct Case {
    const char* name;
    std::function<ComPtr<IInternetBindInfo>()> provider;
    std::string body;
  } cases[] = {
      {"no provider", [] { return ComPtr<IInternetBindInfo>(); }, ""},
      {"get", [] { return makeObject<FakeBindInfo>(BindInfo{}); }, ""},
      {"memory block", [&] { return makeObject<FakeBindInfo>(postBlock(json)); }, json},
      {"a whole request's post", [&] { return makeObject<RequestBindInfo>(BINDVERB_POST, json); }, json},
      {"a whole request's empty post", [] { return makeObject<RequestBindInfo>(BINDVERB_POST, ""); }, ""},
      {"a whole request's get", [] { return makeObject<RequestBindInfo>(BINDVERB_GET, ""); }, ""},
      {"stream in small pieces",
       [&] { return makeObject<FakeBindInfo>(post(json.size(), TYMED_ISTREAM, nullptr, new FakeStream(json, 3))); },
       json},
      {"stream read from its position only up to the announced size",
       [] { return makeObject<FakeBindInfo>(post(4, TYMED_ISTREAM, nullptr, new FakeStream("abcdefgh", 100))); },
       "abcd"},
      {"stream shorter than announced",
       [] { return makeObject<FakeBindInfo>(post(10, TYMED_ISTREAM, nullptr, new FakeStream("abcd", 100))); }, "abcd"},
      {"stream failing half way",
       [] { return makeObject<FakeBindInfo>(post(8, TYMED_ISTREAM, nullptr, new FakeStream("abcdefgh", 2, 4))); },
       "abcd"},
      {"block longer than announced",
       [] { return makeObject<FakeBindInfo>(post(3, TYMED_HGLOBAL, std::make_shared<MemoryBlock>("abcdef"))); }, "abc"},
      {"block shorter than announced",
       [] { return makeObject<FakeBindInfo>(post(99, TYMED_HGLOBAL, std::make_shared<MemoryBlock>("abc"))); }, "abc"},
      {"block that does not lock",
       [] { return makeObject<FakeBindInfo>(post(3, TYMED_HGLOBAL, std::make_shared<CountingBlock>("abc", false))); },
       ""},
      {"block is unlocked again", [&] { return makeObject<FakeBindInfo>(post(3, TYMED_HGLOBAL, locked)); }, "xyz"},
      {"announced size 0",
       [] { return makeObject<FakeBindInfo>(post(0, TYMED_HGLOBAL, std::make_shared<MemoryBlock>("abc"))); }, ""},
      {"medium of another kind", [] { return makeObject<FakeBindInfo>(post(3, TYMED_NULL, nullptr)); }, ""},
      {"medium missing", [] { return makeObject<FakeBindInfo>(post(3, TYMED_HGLOBAL, nullptr)); }, ""},
      {"post verb but a get's medium",
       [] {
         BindInfo info = postBlock("abc");
         info.verb = BINDVERB_GET;
         return makeObject<FakeBindInfo>(info);
       },
       ""},
      {"provider failing", [] { return makeObject<FakeBindInfo>(postBlock("abc"), E_FAIL); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler.calls = 0;
    ComPtr<IInternetBindInfo> provider = c.provider();
    auto sink = makeObject<FakeSink>();
    auto protocol = newProtocol();
    // Every case succeeds: a body that cannot be read is passed on as empty instead of failing the
    // request.
    EXPECT_EQ(protocol->Start("mem://vistrel/default/index.html", sink.get(), provider.get(), 0, 0), S_OK);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(handler.url, "mem://vistrel/default/index.html");
    EXPECT_EQ(handler.body, c.body);
    // Only FakeBindInfo providers record the size they were asked with, and each must have been
    // asked with kBindInfoSize.
    if (auto* fake = dynamic_cast<FakeBindInfo*>(provider.get())) {
      EXPECT_EQ(fake->sizeAsked, kBindInfoSize);
    }
  }
  // Each lock of the block was undone.
  EXPECT_EQ(locked->locked, 0);
}

TEST_F(MemProtocol, StartDeclinesWhatIsNotOurs) {
  struct Case {
    const char* url;
    HRESULT result;
    int handlerCalls;
  } cases[] = {
      {"http://example.org/", INET_E_USE_DEFAULT_PROTOCOLHANDLER, 0},
      {"MEM://vistrel/default/a.html", INET_E_USE_DEFAULT_PROTOCOLHANDLER, 0},
      {"mem://Vistrel/default/a.html", INET_E_USE_DEFAULT_PROTOCOLHANDLER, 0},
      {"mem:/vistrel/default/a.html", INET_E_USE_DEFAULT_PROTOCOLHANDLER, 0},
      {"", INET_E_USE_DEFAULT_PROTOCOLHANDLER, 0},
      // Declined by the request handler (a page it cannot find).
      {"mem://vistrel/default/missing.html", INET_E_USE_DEFAULT_PROTOCOLHANDLER, 1},
  };
  // The handler declines but still writes a response, so the reads below show that a declined
  // answer is never served.
  handler.accept = false;
  handler.answer = "partial";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    handler.calls = 0;
    auto sink = makeObject<FakeSink>();
    auto protocol = newProtocol();
    EXPECT_EQ(protocol->Start(c.url, sink.get(), nullptr, 0, 0), c.result);
    EXPECT_EQ(handler.calls, c.handlerCalls);
    EXPECT_TRUE(sink->reports.empty());
    // The count left is the test's own reference alone.
    EXPECT_EQ(referencesOf(sink.get()), 1u) << "a declining handler keeps no sink";
    std::uint32_t count = 7;
    char buffer[8];
    // A read after a declined Start finds nothing: S_FALSE with a count of 0.
    EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
  }
}

// The prefix is searched for anywhere in the URL, not only at its start, and the handler gets the
// URL whole, "view-source:" included.
TEST_F(MemProtocol, StartAcceptsThePrefixAnywhereInTheUrl) {
  auto sink = makeObject<FakeSink>();
  auto protocol = newProtocol();
  EXPECT_EQ(protocol->Start("view-source:mem://vistrel/x/", sink.get(), nullptr, 0, 0), S_OK);
  EXPECT_EQ(handler.url, "view-source:mem://vistrel/x/");
}

// A null sink is refused with E_POINTER before the handler is called. A std::runtime_error from
// the handler becomes E_FAIL, and std::bad_alloc becomes E_OUTOFMEMORY. In each case the sink
// hears nothing and keeps only the test's reference.
TEST_F(MemProtocol, StartTurnsFailuresIntoResultCodes) {
  struct Case {
    const char* name;
    bool withSink;
    decltype(Handler::raise) raise;
    HRESULT result;
    int handlerCalls;
  } cases[] = {
      {"no sink to answer to", false, Handler::None, E_POINTER, 0},
      {"handler throws", true, Handler::Runtime, E_FAIL, 1},
      {"handler runs out of memory", true, Handler::Memory, E_OUTOFMEMORY, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler.calls = 0;
    handler.raise = c.raise;
    auto sink = makeObject<FakeSink>();
    auto protocol = newProtocol();
    auto provider = makeObject<FakeBindInfo>(postBlock("{}"));
    EXPECT_EQ(protocol->Start("mem://vistrel/a/", c.withSink ? sink.get() : nullptr, provider.get(), 0, 0), c.result);
    EXPECT_EQ(handler.calls, c.handlerCalls);
    EXPECT_TRUE(sink->reports.empty());
    EXPECT_EQ(referencesOf(sink.get()), 1u);
  }
}

TEST_F(MemProtocol, StartConvertsTheUrlToTheCodePage) {
  vistrel::text::CodePage gbk;
  // The code page is opened by name; where this one is unknown the test is skipped rather than
  // failed.
  if (!vistrel::text::CodePage::open("CP936", gbk)) GTEST_SKIP() << "iconv knows no CP936";
  // A second factory on the same module and handler, converting to this code page instead of
  // UTF-8.
  auto gbkFactory = vistrel::protocol::createMemProtocolFactory(module, handler.callback(), gbk);
  // A URL that is valid UTF-8 reaches the handler converted to the code page's bytes. Percent
  // escapes stay as text for the file lookup, and bytes that are not valid UTF-8 as a whole pass
  // on unchanged.
  struct Case {
    const char* name;
    const char* url;
    const char* seen;
  } cases[] = {
      {"UTF-8", "mem://vistrel/default/中文.html", "mem://vistrel/default/\xD6\xD0\xCE\xC4.html"},
      {"escapes stay for the file lookup", "mem://vistrel/default/%E4%B8%AD.html",
       "mem://vistrel/default/%E4%B8%AD.html"},
      // Not UTF-8 as a whole: the code page's own bytes, taken whole, although
      // C3 A9 alone would read as UTF-8.
      {"code page text", "mem://vistrel/default/\xC3\xA9\xD6\xD0.html", "mem://vistrel/default/\xC3\xA9\xD6\xD0.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* raw = nullptr;
    ASSERT_EQ(gbkFactory->CreateInstance(nullptr, IInternetProtocol::iid, &raw), S_OK);
    auto protocol = ComPtr<IInternetProtocol>::adopt(static_cast<IInternetProtocol*>(raw));
    auto sink = makeObject<FakeSink>();
    EXPECT_EQ(protocol->Start(c.url, sink.get(), nullptr, 0, 0), S_OK);
    EXPECT_EQ(handler.url, c.seen);
  }
}

// Each script call in the shared table is posted through a whole-request bind info. The handler
// must see its URL and body unchanged, and the bytes read back must equal callAnswer of that body.
TEST_F(MemProtocol, ScriptCallsReachTheHandlerAndComeBackWhole) {
  handler.answerCalls = true;
  for (const auto& call : vistrel::protocol::testing::scriptCalls()) {
    SCOPED_TRACE(call.name);
    auto sink = makeObject<FakeSink>();
    auto protocol = newProtocol();
    auto bind = makeObject<RequestBindInfo>(BINDVERB_POST, call.body);
    ASSERT_EQ(protocol->Start(call.url, sink.get(), bind.get(), 0, 0), S_OK);
    EXPECT_EQ(handler.url, call.url);
    EXPECT_EQ(handler.body, call.body);
    std::string bytes;
    // A 64 KiB capacity, read again for as long as Read returns S_OK.
    readAll(*protocol, 64 * 1024, bytes);
    EXPECT_EQ(bytes, vistrel::protocol::testing::callAnswer(call.body));
  }
}

// ---------------------------------------------------------------- reports and Read

TEST_F(MemProtocol, TheAnswerIsReportedOnceAndReadInPieces) {
  // Start makes exactly three reports before returning: the MIME type, one data report with these
  // flags and progress and maximum both equal to the answer's size, then S_OK.
  const std::uint32_t kAll = BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE;
  ASSERT_EQ(kAll, 13u);
  using Steps = std::vector<std::pair<HRESULT, std::uint32_t>>;
  // Each Read answers S_OK while bytes remain after it, and S_FALSE on the read that takes the
  // last bytes or finds none. Ten bytes read 4 at a time give 4, 4, then 2 with S_FALSE; read 5 at
  // a time, the second read already returns S_FALSE. The last answer holds a NUL, so it is built
  // with its length to keep that byte.
  struct Case {
    std::string answer;
    std::uint32_t capacity;
    Steps steps;
  } cases[] = {
      {"", 16, {{S_FALSE, 0}}},
      {"0123456789", 16, {{S_FALSE, 10}}},
      {"0123456789", 10, {{S_FALSE, 10}}},
      // While bytes are left a read answers S_OK: E_PENDING would tell a
      // binding to wait for a data report that never comes.
      {"0123456789", 4, {{S_OK, 4}, {S_OK, 4}, {S_FALSE, 2}}},
      {"0123456789", 5, {{S_OK, 5}, {S_FALSE, 5}}},
      {"0123456789",
       1,
       {{S_OK, 1},
        {S_OK, 1},
        {S_OK, 1},
        {S_OK, 1},
        {S_OK, 1},
        {S_OK, 1},
        {S_OK, 1},
        {S_OK, 1},
        {S_OK, 1},
        {S_FALSE, 1}}},
      {std::string("\0\x89PNG\r\n", 7), 3, {{S_OK, 3}, {S_OK, 3}, {S_FALSE, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer.size() << " bytes read " << c.capacity << " at a time");
    handler.answer = c.answer;
    auto sink = makeObject<FakeSink>();
    auto protocol = newProtocol();
    // No bind information, so this is a GET; the URL has no extension, which gives
    // application/octet-stream.
    ASSERT_EQ(protocol->Start("mem://vistrel/default/a", sink.get(), nullptr, 0, 0), S_OK);
    auto size = static_cast<std::uint32_t>(c.answer.size());
    EXPECT_EQ(sink->reports,
              (std::vector<Report>{{Report::Progress, BINDSTATUS_MIMETYPEAVAILABLE, 0, 0, "application/octet-stream"},
                                   {Report::Data, kAll, size, size},
                                   {Report::Result, 0, S_OK, 0}}));
    std::string bytes;
    EXPECT_EQ(readAll(*protocol, c.capacity, bytes), c.steps);
    EXPECT_EQ(bytes, c.answer);
    std::uint32_t count = 99;
    char after[4];
    // Past the end, reads keep answering S_FALSE with a count of 0.
    EXPECT_EQ(protocol->Read(after, sizeof after, &count), S_FALSE) << "after the end";
    EXPECT_EQ(count, 0u);
  }
}

// TakeAnswer hands over the whole answer, whatever Read has already returned of it, and leaves
// nothing behind: a later Read gets S_FALSE with 0, and a second TakeAnswer gets an empty string.
TEST_F(MemProtocol, TheAnswerCanBeTakenWholeInsteadOfRead) {
  handler.answer = std::string("\0\x89PNG\r\n", 7);
  auto sink = makeObject<FakeSink>();
  auto protocol = newProtocol();
  ComPtr<IMemAnswer> taker;
  ASSERT_EQ(queryInterface(protocol.get(), taker), S_OK);
  EXPECT_EQ(taker->TakeAnswer(), "") << "before Start there is nothing";
  ASSERT_EQ(protocol->Start("mem://vistrel/default/a", sink.get(), nullptr, 0, 0), S_OK);
  char first[2];
  std::uint32_t count = 0;
  // Two of the seven bytes are read first, so the taken answer is shown to include what Read
  // already returned.
  ASSERT_EQ(protocol->Read(first, sizeof first, &count), S_OK);
  EXPECT_EQ(taker->TakeAnswer(), handler.answer) << "the whole answer, whatever was read of it";
  EXPECT_EQ(protocol->Read(first, sizeof first, &count), S_FALSE) << "nothing is left to read";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(taker->TakeAnswer(), "");
}

// The MIME type follows the URL's extension, ignoring a query and letter case, with
// application/octet-stream when there is none. A non-empty posted body makes the answer UTF-8
// plain text whatever the URL names. The type is always the first report, ahead of the data
// report.
TEST_F(MemProtocol, TheAnswersTypeIsReportedBeforeItsData) {
  struct Case {
    const char* url;
    const char* body;
    const char* type;
  } cases[] = {
      {"mem://vistrel/default/data.json", "", "application/json"},
      {"mem://vistrel/default/index.html?from=menu", "", "text/html"},
      {"mem://vistrel/default/PICTURE.PNG", "", "image/png"},
      {"mem://vistrel/default/readme", "", "application/octet-stream"},
      {"mem://vistrel/default/call", "{}", "text/plain; charset=utf-8"},
      // A posted call is answered as text, whatever its URL names.
      {"mem://vistrel/default/data.json", "{}", "text/plain; charset=utf-8"},
  };
  handler.answer = "{}";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url << " posted " << c.body);
    auto sink = makeObject<FakeSink>();
    auto protocol = newProtocol();
    // An empty body is sent as a GET, any other as a POST.
    auto bind = makeObject<RequestBindInfo>(*c.body ? BINDVERB_POST : BINDVERB_GET, c.body);
    ASSERT_EQ(protocol->Start(c.url, sink.get(), bind.get(), 0, 0), S_OK);
    ASSERT_EQ(sink->reports.size(), 3u);
    EXPECT_EQ(sink->reports[0], (Report{Report::Progress, BINDSTATUS_MIMETYPEAVAILABLE, 0, 0, c.type}));
    EXPECT_EQ(sink->reports[1].kind, Report::Data);
  }
}

// Read before Start finds nothing. After Start, a null buffer with room is refused with E_POINTER,
// while a null buffer of capacity 0 reads nothing and returns S_OK, since the answer is still
// unread. The count pointer may be null.
TEST_F(MemProtocol, ReadOfNothingOrIntoNothing) {
  handler.answer = "abc";
  auto sink = makeObject<FakeSink>();
  auto protocol = newProtocol();
  std::uint32_t count = 9;
  EXPECT_EQ(protocol->Read(nullptr, 0, &count), S_FALSE) << "before Start there is nothing";
  ASSERT_EQ(protocol->Start("mem://vistrel/a/b", sink.get(), nullptr, 0, 0), S_OK);
  EXPECT_EQ(protocol->Read(nullptr, 4, &count), E_POINTER);
  // S_OK fits the rule that a read answers S_OK while bytes remain after it.
  EXPECT_EQ(protocol->Read(nullptr, 0, &count), S_OK) << "the answer is ready, nothing is pending";
  EXPECT_EQ(count, 0u);
  char buffer[4];
  // The three-byte answer fits in the four-byte buffer, so this single read ends it with S_FALSE.
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, nullptr), S_FALSE) << "the count is optional";
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

// Start holds one reference on the sink until Terminate. Abort reports a result to a held sink,
// passing a failure code on unchanged and turning a success code, S_FALSE included, into E_ABORT.
// After Terminate it reports nothing. Abort and Terminate on an object never started both succeed.
TEST_F(MemProtocol, TheSinkIsHeldUntilTerminateAndHearsAborts) {
  struct Case {
    const char* name;
    bool terminateFirst;
    HRESULT reason;
    std::optional<HRESULT> reported;
  } cases[] = {
      {"failure reason passed on", false, static_cast<HRESULT>(0x80070005u), static_cast<HRESULT>(0x80070005u)},
      {"success reason becomes E_ABORT", false, S_OK, E_ABORT},
      {"S_FALSE becomes E_ABORT", false, S_FALSE, E_ABORT},
      {"nothing after Terminate", true, E_FAIL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = makeObject<FakeSink>();
    auto protocol = newProtocol();
    ASSERT_EQ(protocol->Start("mem://vistrel/a/b", sink.get(), nullptr, 0, 0), S_OK);
    // Two references: the test's and the one Start took.
    EXPECT_EQ(referencesOf(sink.get()), 2u);
    if (c.terminateFirst) {
      EXPECT_EQ(protocol->Terminate(0), S_OK);
      EXPECT_EQ(referencesOf(sink.get()), 1u);
    }
    sink->reports.clear();
    // Start's reports were cleared above, so only the abort's result is compared.
    EXPECT_EQ(protocol->Abort(c.reason, 0), S_OK);
    if (c.reported)
      EXPECT_EQ(sink->reports, (std::vector<Report>{{Report::Result, 0, *c.reported, 0}}));
    else
      EXPECT_TRUE(sink->reports.empty());
    EXPECT_EQ(protocol->Terminate(0), S_OK);
    EXPECT_EQ(referencesOf(sink.get()), 1u);
  }
  auto unstarted = newProtocol();
  EXPECT_EQ(unstarted->Abort(E_FAIL, 0), S_OK);
  EXPECT_EQ(unstarted->Terminate(0), S_OK);
}

// The results are taken in order while the cases array is initialized, on an object never started.
// Continue accepts any data, null included, lock and unlock succeed, and suspend, resume and seek
// are not implemented.
TEST_F(MemProtocol, TheRestOfTheProtocolIsFixed) {
  auto protocol = newProtocol();
  ProtocolData data;
  std::uint64_t position = 0;
  struct Case {
    const char* method;
    HRESULT result;
    HRESULT expected;
  } cases[] = {
      {"Continue", protocol->Continue(&data), S_OK},
      {"Continue without data", protocol->Continue(nullptr), S_OK},
      {"Suspend", protocol->Suspend(), E_NOTIMPL},
      {"Resume", protocol->Resume(), E_NOTIMPL},
      {"Seek", protocol->Seek(0, 0, &position), E_NOTIMPL},
      {"LockRequest", protocol->LockRequest(0), S_OK},
      {"UnlockRequest", protocol->UnlockRequest(), S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.method;
}

// The object's only reference is the raw one from CreateInstance, which the sink drops inside its
// result report during Start. Afterwards the module count of 0 shows the object was destroyed, and
// the sink's count of 1 shows the object's reference on it went too.
TEST_F(MemProtocol, ASinkMayReleaseTheObjectFromItsReport) {
  handler.answer = "abc";
  auto sink = makeObject<FakeSink>();
  void* raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IInternetProtocol::iid, &raw), S_OK);
  auto* protocol = static_cast<IInternetProtocol*>(raw);
  sink->releaseOnResult = protocol;
  EXPECT_EQ(protocol->Start("mem://vistrel/a/b", sink.get(), nullptr, 0, 0), S_OK);
  EXPECT_EQ(module.lockCount(), 0);
  EXPECT_EQ(referencesOf(sink.get()), 1u);
}

// ---------------------------------------------------------------- protocol info

TEST_F(MemProtocol, ParseUrlGivesOneSecurityUrlAndNeverWritesPastTheCapacity) {
  // The same factory also makes the protocol-information interface, asked for here directly.
  void* raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IInternetProtocolInfo::iid, &raw), S_OK);
  auto info = ComPtr<IInternetProtocolInfo>::adopt(static_cast<IInternetProtocolInfo*>(raw));
  // 19 characters plus the terminating NUL, the 20 that the expected length counts.
  const std::string answer("mem:/vistrel/1.html\0", 20);
  // PARSE_SECURITY_URL gives one fixed security URL for the URLs in the first three cases,
  // whatever their path or query. Other URLs and other actions are left to the default, with the
  // length untouched. A capacity under 20 is refused with E_POINTER, reporting the 20 needed and
  // writing nothing; exactly 20 fits.
  struct Case {
    const char* url;
    std::uint32_t action;
    std::uint32_t capacity;
    HRESULT result;
    std::uint32_t length;  // 77: left alone
    std::string written;
  } cases[] = {
      {"mem://vistrel/default/index.html", PARSE_SECURITY_URL, 64, S_OK, 20, answer},
      {"mem://vistrel/other/deep/page.html?x=1", PARSE_SECURITY_URL, 20, S_OK, 20, answer},
      {"http://memo.example/", PARSE_SECURITY_URL, 20, S_OK, 20, answer},
      {"MEM://vistrel/default/", PARSE_SECURITY_URL, 64, INET_E_DEFAULT_ACTION, 77, ""},
      {"http://example.org/", PARSE_SECURITY_URL, 64, INET_E_DEFAULT_ACTION, 77, ""},
      {"mem://vistrel/default/", 1, 64, INET_E_DEFAULT_ACTION, 77, ""},
      {"mem://vistrel/default/", 4, 64, INET_E_DEFAULT_ACTION, 77, ""},
      {"mem://vistrel/default/", PARSE_SECURITY_URL, 19, E_POINTER, 20, ""},
      {"mem://vistrel/default/", PARSE_SECURITY_URL, 5, E_POINTER, 20, ""},
      {"mem://vistrel/default/", PARSE_SECURITY_URL, 1, E_POINTER, 20, ""},
      {"mem://vistrel/default/", PARSE_SECURITY_URL, 0, E_POINTER, 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url << " action " << c.action << " capacity " << c.capacity);
    // 80 '#' bytes, more than any capacity given, so a write past the capacity would show.
    std::string buffer(80, '#');
    std::uint32_t length = 77;
    EXPECT_EQ(info->ParseUrl(c.url, c.action, 0, buffer.data(), c.capacity, &length, 0), c.result);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
    // Nothing after the expected text may have changed.
    EXPECT_EQ(buffer.find_first_not_of('#', c.written.size()), std::string::npos);
  }
  std::uint32_t length = 0;
  // A null buffer is refused even with capacity to spare.
  EXPECT_EQ(info->ParseUrl("mem://vistrel/", PARSE_SECURITY_URL, 0, nullptr, 64, &length, 0), E_POINTER);
  char buffer[32];
  // The length pointer may be null.
  EXPECT_EQ(info->ParseUrl("mem://vistrel/", PARSE_SECURITY_URL, 0, buffer, sizeof buffer, nullptr, 0), S_OK);
}

// CompareUrl compares bytes exactly: letter case, a trailing slash, and a percent escape against
// the letter it stands for all make a difference. Equal non-ASCII strings and two empty strings
// match. CombineUrl and QueryInfo are left to the default action without touching the length or
// buffer.
TEST_F(MemProtocol, CompareUrlIsExactAndTheRestIsLeftToTheDefault) {
  void* raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IInternetProtocolInfo::iid, &raw), S_OK);
  auto info = ComPtr<IInternetProtocolInfo>::adopt(static_cast<IInternetProtocolInfo*>(raw));
  struct Case {
    const char* first;
    const char* second;
    HRESULT result;
  } cases[] = {
      {"mem://vistrel/default/a.html", "mem://vistrel/default/a.html", S_OK},
      {"mem://vistrel/default/a.html", "mem://vistrel/default/A.html", S_FALSE},
      {"mem://vistrel/default/a.html", "MEM://VISTREL/DEFAULT/A.HTML", S_FALSE},
      {"mem://vistrel/default/", "mem://vistrel/default", S_FALSE},
      {"mem://vistrel/default/%41", "mem://vistrel/default/A", S_FALSE},
      {"mem://vistrel/默认/", "mem://vistrel/默认/", S_OK},
      {"", "", S_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(info->CompareUrl(c.first, c.second, 0), c.result) << c.first << " | " << c.second;

  char buffer[64] = {};
  std::uint32_t length = 5;
  EXPECT_EQ(info->CombineUrl("mem://vistrel/a/", "b.html", 0, buffer, sizeof buffer, &length, 0),
            INET_E_DEFAULT_ACTION);
  EXPECT_EQ(info->QueryInfo("mem://vistrel/a/", 1, 0, buffer, sizeof buffer, &length, 0), INET_E_DEFAULT_ACTION);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(buffer[0], 0);
}

// ---------------------------------------------------------------- identity

TEST_F(MemProtocol, QueryInterfaceAnswersTheProtocolTable) {
  // Asked through the protocol or through its info interface, the same table answers. IUnknown,
  // IInternetProtocol and IInternetProtocolRoot give the protocol pointer itself, the info and
  // IMemAnswer interfaces give other pointers, and the rest fail with a null out pointer.
  auto protocol = newProtocol();
  IUnknown* identity = static_cast<IUnknown*>(protocol.get());
  struct Case {
    const char* name;
    Iid iid;
    HRESULT result;
    bool sameAsProtocol;
  } cases[] = {
      {"IUnknown", IUnknown::iid, S_OK, true},
      {"IInternetProtocol", IInternetProtocol::iid, S_OK, true},
      {"IInternetProtocolRoot", IInternetProtocolRoot::iid, S_OK, true},
      {"IInternetProtocolInfo", IInternetProtocolInfo::iid, S_OK, false},
      {"IMemAnswer", IMemAnswer::iid, S_OK, false},
      {"IMyBho", IMyBho::iid, E_NOINTERFACE, false},
      {"IClassFactory", IClassFactory::iid, E_NOINTERFACE, false},
      {"IInternetProtocolSink", IInternetProtocolSink::iid, E_NOINTERFACE, false},
      {"CLSID_MyBho", CLSID_MyBho, E_NOINTERFACE, false},
  };
  ComPtr<IInternetProtocolInfo> info;
  ASSERT_EQ(queryInterface(protocol.get(), info), S_OK);
  for (IUnknown* asked : {identity, static_cast<IUnknown*>(info.get())}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A non-null preset, so a failing call that leaves the out pointer alone is caught.
      void* out = reinterpret_cast<void*>(1);
      ASSERT_EQ(asked->QueryInterface(c.iid, &out), c.result);
      if (failed(c.result)) {
        EXPECT_EQ(out, nullptr);
        continue;
      }
      if (c.sameAsProtocol) {
        EXPECT_EQ(out, static_cast<void*>(protocol.get()));
      }
      // Every interface leads back to the one identity.
      void* back = nullptr;
      // The out pointer must be cast back to the interface it was returned as, since these
      // interfaces sit at different addresses in one object; the IUnknown reached that way is then
      // asked for the identity.
      IUnknown* answered = c.iid == IInternetProtocolInfo::iid ? static_cast<IInternetProtocolInfo*>(out)
                           : c.iid == IMemAnswer::iid          ? static_cast<IMemAnswer*>(out)
                                                      : static_cast<IUnknown*>(static_cast<IInternetProtocol*>(out));
      ASSERT_EQ(answered->QueryInterface(IUnknown::iid, &back), S_OK);
      EXPECT_EQ(back, static_cast<void*>(protocol.get()));
      // Each successful QueryInterface added a reference, and each is dropped through the pointer
      // it came with.
      static_cast<IInternetProtocol*>(back)->Release();
      answered->Release();
    }
  }
  // A null out pointer is refused.
  EXPECT_EQ(protocol->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
  // Every reference taken in the loop was given back.
  EXPECT_EQ(referencesOf(protocol.get()), 2u) << "one for `protocol`, one for `info`";
}

// ---------------------------------------------------------------- class factory and lock count

// An object that aggregates a handler: it records what reaches its own
// IUnknown and answers nothing else.
class Outer : public IUnknown {
 public:
  // These only count and return the new value; the object lives on the stack, and Release never
  // frees it.
  int addRefs = 0;
  int releases = 0;
  std::vector<Iid> asked;
  // Every iid asked of the outer object is recorded and refused.
  HRESULT QueryInterface(const Iid& iid, void** out) override {
    asked.push_back(iid);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++addRefs; }
  std::uint32_t Release() override { return ++releases; }
};

// With an outer object only IUnknown may be asked for; anything else gives CLASS_E_NOAGGREGATION,
// no object is made, and lastUnlocks stays 0. Without one, an unsupported interface gives
// E_NOINTERFACE, yet an object was made and destroyed, as the single fall to 0 shows. A living
// object keeps the module's count at 1.
TEST_F(MemProtocol, CreateInstanceFollowsTheAggregationRules) {
  Outer outer;
  struct Case {
    const char* name;
    bool aggregate;
    Iid iid;
    HRESULT result;
    int objectsMade;  // as seen by the module's count falling to 0
  } cases[] = {
      {"plain, IUnknown", false, IUnknown::iid, S_OK, 1},
      {"plain, protocol", false, IInternetProtocol::iid, S_OK, 1},
      {"plain, root", false, IInternetProtocolRoot::iid, S_OK, 1},
      {"plain, info", false, IInternetProtocolInfo::iid, S_OK, 1},
      {"plain, IMyBho is not answered", false, IMyBho::iid, E_NOINTERFACE, 1},
      {"plain, foreign interface", false, IClassFactory::iid, E_NOINTERFACE, 1},
      {"aggregated, IUnknown", true, IUnknown::iid, S_OK, 1},
      {"aggregated, protocol", true, IInternetProtocol::iid, CLASS_E_NOAGGREGATION, 0},
      {"aggregated, info", true, IInternetProtocolInfo::iid, CLASS_E_NOAGGREGATION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lastUnlocks = 0;
    // Preset non-null, so a failure must write nullptr.
    void* out = reinterpret_cast<void*>(1);
    ASSERT_EQ(factory->CreateInstance(c.aggregate ? &outer : nullptr, c.iid, &out), c.result);
    if (succeeded(c.result)) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(module.lockCount(), 1);
      // Whatever was asked for is released through its own pointer.
      if (c.iid == IInternetProtocolInfo::iid)
        static_cast<IInternetProtocolInfo*>(out)->Release();
      else if (c.iid == IUnknown::iid && c.aggregate)
        static_cast<IUnknown*>(out)->Release();
      else
        static_cast<IInternetProtocol*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    // Once its one reference is released, the object is gone and the count is back to 0.
    EXPECT_EQ(module.lockCount(), 0);
    EXPECT_EQ(lastUnlocks, c.objectsMade);
  }
  // Creating an aggregated object never added a reference to the outer object.
  EXPECT_EQ(outer.addRefs, 0) << "nothing was handed out through the outer object";
  EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, nullptr), E_POINTER);
}

// The inner IUnknown keeps its own count and identity. An interface got from it hands AddRef,
// Release and QueryInterface to the outer object. The QueryInterface for IInternetProtocol adds
// one outer reference, and IInternetProtocolInfo asked through that interface reaches the outer
// object, which refuses it. The inner object holds the module lock until its own last release.
TEST_F(MemProtocol, AnAggregatedHandlerDelegatesToItsOuterObject) {
  Outer outer;
  void* raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IUnknown::iid, &raw), S_OK);
  auto* inner = static_cast<IUnknown*>(raw);
  // One reference: the one CreateInstance returned.
  EXPECT_EQ(referencesOf(inner), 1u);

  void* again = nullptr;
  ASSERT_EQ(inner->QueryInterface(IUnknown::iid, &again), S_OK);
  EXPECT_EQ(again, raw) << "the inner unknown is its own identity";
  // Drops the reference that QueryInterface added to the inner object itself.
  inner->Release();

  void* out = nullptr;
  ASSERT_EQ(inner->QueryInterface(IInternetProtocol::iid, &out), S_OK);
  auto* protocol = static_cast<IInternetProtocol*>(out);
  EXPECT_EQ(outer.addRefs, 1) << "an interface handed out references the outer object";
  // Handing out the interface left the inner object's own count at 1.
  EXPECT_EQ(referencesOf(inner), 1u);

  void* viaProtocol = reinterpret_cast<void*>(1);
  EXPECT_EQ(protocol->QueryInterface(IInternetProtocolInfo::iid, &viaProtocol), E_NOINTERFACE);
  ASSERT_EQ(outer.asked.size(), 1u);
  EXPECT_EQ(outer.asked[0], IInternetProtocolInfo::iid);
  // This AddRef and both Releases reach the outer object, which, with the QueryInterface's
  // reference, makes 2 of each.
  protocol->AddRef();
  protocol->Release();
  protocol->Release();
  EXPECT_EQ(outer.addRefs, 2);
  EXPECT_EQ(outer.releases, 2);

  EXPECT_EQ(module.lockCount(), 1);
  inner->Release();
  EXPECT_EQ(module.lockCount(), 0);
}

// A binding that saw Start fail may stop without Terminate and keep the
// object: the program must still be able to close when nothing else is alive.
TEST_F(MemProtocol, AFailedStartLetsGoOfTheServerAtOnce) {
  // Each way Start can fail is tried, one of them with the object aggregated as a binding would
  // make it.
  struct Case {
    const char* name;
    const char* url;
    bool accept;
    decltype(Handler::raise) raise;
    bool withSink;
    bool aggregated;
  } cases[] = {
      {"declined by the request handler", "mem://vistrel/default/missing.html", false, Handler::None, true, false},
      {"declined, aggregated as a binding makes it", "mem://vistrel/default/missing.html", false, Handler::None, true,
       true},
      {"not ours", "http://example.org/", true, Handler::None, true, false},
      {"no sink", "mem://vistrel/default/a.html", true, Handler::None, false, false},
      {"the request handler throws", "mem://vistrel/default/a.html", true, Handler::Runtime, true, false},
  };
  handler.answer = "page";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lastUnlocks = 0;
    handler.accept = c.accept;
    handler.raise = c.raise;
    Outer outer;
    // Declared before protocol, so it is destroyed after it; both are also reset below in that
    // order.
    ComPtr<IUnknown> inner;
    ComPtr<IInternetProtocol> protocol;
    void* raw = nullptr;
    if (c.aggregated) {
      ASSERT_EQ(factory->CreateInstance(&outer, IUnknown::iid, &raw), S_OK);
      inner = ComPtr<IUnknown>::adopt(static_cast<IUnknown*>(raw));
      ASSERT_EQ(inner->QueryInterface(IInternetProtocol::iid, &raw), S_OK);
      protocol = ComPtr<IInternetProtocol>::adopt(static_cast<IInternetProtocol*>(raw));
    } else {
      protocol = newProtocol();
    }
    EXPECT_EQ(module.lockCount(), 1);
    auto sink = makeObject<FakeSink>();
    // A null sink is passed when the case asks for one, and every case must make Start fail.
    EXPECT_TRUE(failed(protocol->Start(c.url, c.withSink ? sink.get() : nullptr, nullptr, 0, 0)));
    // The object is still referenced here, yet the module count is already 0 and its fall to 0 has
    // been seen once.
    EXPECT_EQ(module.lockCount(), 0) << "the object is still held, but no longer keeps the server";
    EXPECT_EQ(lastUnlocks, 1);

    // Started again, it serves and holds the server until it goes.
    handler.accept = true;
    handler.raise = Handler::None;
    // A later Start on the same object succeeds and takes the module lock again.
    ASSERT_EQ(protocol->Start("mem://vistrel/default/a.html", sink.get(), nullptr, 0, 0), S_OK);
    EXPECT_EQ(module.lockCount(), 1);
    protocol->Terminate(0);
    protocol.reset();
    inner.reset();
    EXPECT_EQ(module.lockCount(), 0);
    // Releasing the object after the successful Start lowers the count once more, so the module
    // fell to 0 exactly twice in all.
    EXPECT_EQ(lastUnlocks, 2) << "the lock went once only";
  }
}

// Each living object and each server lock adds 1 to the module count, and lastUnlocks counts every
// fall to 0, including one caused by a server unlock alone. Server locks are counted apart from
// objects: at the second unlock one object is alive and the count is 1, but no server lock is
// left, so E_UNEXPECTED is returned and nothing changes.
TEST_F(MemProtocol, TheLockCountFollowsObjectsAndServerLocks) {
  std::vector<ComPtr<IInternetProtocol>> objects;
  struct Step {
    const char* what;
    std::function<HRESULT()> run;
    HRESULT result;
    long count;
    int lastUnlocks;
  } steps[] = {
      {"first object",
       [&] {
         objects.push_back(newProtocol());
         return S_OK;
       },
       S_OK, 1, 0},
      {"second object",
       [&] {
         objects.push_back(newProtocol());
         return S_OK;
       },
       S_OK, 2, 0},
      {"server lock", [&] { return factory->LockServer(true); }, S_OK, 3, 0},
      {"first object gone",
       [&] {
         objects.erase(objects.begin());
         return S_OK;
       },
       S_OK, 2, 0},
      {"server unlock", [&] { return factory->LockServer(false); }, S_OK, 1, 0},
      {"an unlock without a lock changes nothing", [&] { return factory->LockServer(false); }, E_UNEXPECTED, 1, 0},
      {"last object gone",
       [&] {
         objects.clear();
         return S_OK;
       },
       S_OK, 0, 1},
      {"a lock with nothing alive", [&] { return factory->LockServer(true); }, S_OK, 1, 1},
      {"and its unlock", [&] { return factory->LockServer(false); }, S_OK, 0, 2},
      {"nothing left to unlock", [&] { return factory->LockServer(false); }, E_UNEXPECTED, 0, 2},
  };
  // The steps run in order, and each leaves its own expected count and fall count behind.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.run(), s.result);
    EXPECT_EQ(module.lockCount(), s.count);
    EXPECT_EQ(lastUnlocks, s.lastUnlocks);
  }
}

// Start and Read still work after the test drops its factory reference; the module and handler
// stay alive in the fixture.
TEST_F(MemProtocol, AHandlerOutlivesItsFactory) {
  handler.answer = "still here";
  auto protocol = newProtocol();
  factory.reset();
  auto sink = makeObject<FakeSink>();
  EXPECT_EQ(protocol->Start("mem://vistrel/a/b", sink.get(), nullptr, 0, 0), S_OK);
  std::string bytes;
  readAll(*protocol, 64, bytes);
  EXPECT_EQ(bytes, "still here");
}

// ---------------------------------------------------------------- namespace registration

class FakeSession : public ComObject<IInternetSession> {
 public:
  // One recorded session call and its arguments; an unregister records an empty class id and no
  // patterns.
  struct Call {
    std::string what;
    IClassFactory* factory;
    Clsid clsid;
    std::string scheme;
    std::size_t patterns;
    std::uint32_t reserved;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // What RegisterNameSpace answers, set per case.
  HRESULT registerResult = S_OK;

  HRESULT RegisterNameSpace(IClassFactory* factory, const Clsid& clsid, std::string_view scheme,
                            std::span<const std::string_view> patterns, std::uint32_t reserved) override {
    calls.push_back({"register", factory, clsid, std::string(scheme), patterns.size(), reserved});
    return registerResult;
  }
  HRESULT UnregisterNameSpace(IClassFactory* factory, std::string_view scheme) override {
    calls.push_back({"unregister", factory, {}, std::string(scheme), 0, 0});
    return S_OK;
  }
};

// registerMemProtocol looks up the factory published for CLSID_MyBho in the class-object table and
// registers the "mem" scheme with it, with no patterns and reserved 0. A registered scheme is
// unregistered once, even when unregisterMemProtocol is called twice or the session refused, whose
// code is passed back. An unpublished class gives REGDB_E_CLASSNOTREG and a null session
// E_POINTER, neither with a session call.
TEST_F(MemProtocol, TheNamespaceIsRegisteredWithTheFactoryFoundForTheClass) {
  using Call = FakeSession::Call;
  // The factory is found through the table, so the recorded calls must name this same pointer.
  IClassFactory* f = factory.get();
  // A failure code from the session, which registerMemProtocol must pass back unchanged.
  const HRESULT refused = static_cast<HRESULT>(0x80070005u);
  struct Case {
    const char* name;
    bool publishFactory;
    bool withSession;
    HRESULT sessionAnswer;
    HRESULT result;
    std::vector<Call> calls;
  } cases[] = {
      {"registered",
       true,
       true,
       S_OK,
       S_OK,
       {{"register", f, CLSID_MyBho, "mem", 0, 0}, {"unregister", f, {}, "mem", 0, 0}}},
      {"session refuses, and is still told to unregister",
       true,
       true,
       refused,
       refused,
       {{"register", f, CLSID_MyBho, "mem", 0, 0}, {"unregister", f, {}, "mem", 0, 0}}},
      {"class not published", false, true, S_OK, REGDB_E_CLASSNOTREG, {}},
      {"no session", true, false, S_OK, E_POINTER, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassObjectTable classObjects;
    std::uint32_t cookie = 0;
    if (c.publishFactory) {
      ASSERT_EQ(classObjects.registerClassObject(CLSID_MyBho, factory.get(), &cookie), S_OK);
    }
    auto session = makeObject<FakeSession>();
    session->registerResult = c.sessionAnswer;
    {
      vistrel::protocol::MemProtocolRegistration registration;
      EXPECT_EQ(registration.registerMemProtocol(classObjects, c.withSession ? session.get() : nullptr), c.result);
      registration.unregisterMemProtocol();
      // After unregistering, the registration holds no reference on the session.
      EXPECT_EQ(referencesOf(session.get()), 1u);
      // A second unregister finds nothing to undo and makes no call.
      registration.unregisterMemProtocol();
    }
    EXPECT_EQ(session->calls, c.calls);
    // Revoking the table drops its reference on the factory, leaving only the fixture's.
    classObjects.revokeAll();
    EXPECT_EQ(referencesOf(factory.get()), 1u);
  }
}

// Registering with a second session first unregisters from the first and lets go of it. The
// registration holds one reference on the current session, and destroying the registration
// unregisters that session too.
TEST_F(MemProtocol, ARegistrationIsUndoneWhenReplacedOrDestroyed) {
  ClassObjectTable classObjects;
  std::uint32_t cookie = 0;
  ASSERT_EQ(classObjects.registerClassObject(CLSID_MyBho, factory.get(), &cookie), S_OK);
  auto first = makeObject<FakeSession>();
  auto second = makeObject<FakeSession>();
  {
    vistrel::protocol::MemProtocolRegistration registration;
    ASSERT_EQ(registration.registerMemProtocol(classObjects, first.get()), S_OK);
    ASSERT_EQ(registration.registerMemProtocol(classObjects, second.get()), S_OK);
    ASSERT_EQ(first->calls.size(), 2u);
    EXPECT_EQ(first->calls[1].what, "unregister");
    EXPECT_EQ(referencesOf(first.get()), 1u);
    EXPECT_EQ(referencesOf(second.get()), 2u);
  }
  ASSERT_EQ(second->calls.size(), 2u);
  EXPECT_EQ(second->calls[1].what, "unregister");
  EXPECT_EQ(referencesOf(second.get()), 1u);
}

}  // namespace
