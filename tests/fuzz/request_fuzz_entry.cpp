// The request and mem: URL fuzz entries: inputs posted and loaded through a DataCenter.
#include "request_fuzz_entry.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/datacenter.h"
#include "mkfile/mkfile.h"
#include "protocol/mem_url.h"
#include "support/scripted_user_interface.h"
#include "support/test_files.h"
#include "text/codepage.h"

namespace vistrel::fuzz {

namespace {

// The namespace the datafile is registered under; seeds and the fuzzer's
// dictionary-free guesses both find it in "news.items".
constexpr std::string_view kNamespace = "news";
// Where a body is posted to: any URL of ours, the handler does not read it.
constexpr std::string_view kCallUrl = "mem://vistrel/news/index.html";

[[noreturn]] void violated(const std::string& what) { throw Violation(what); }

// The datafile every input starts from: a few rows of each column type the
// query reads, files to serve, a view without rows and one with a subview.
// Built once on disk and kept as bytes, so that each input can start from it
// again whatever the input before it wrote.
class Fixture {
 public:
  Fixture() : path_(dir_.path("news.bdb")) {
    {
      mkfile::Storage s = mkfile::Storage::open(path_, mkfile::Mode::ReadWrite);
      mkfile::View items = s.getAs("items[id:I,title:S,data:B]");
      struct {
        int id;
        std::string title, data;
      } rows[] = {{1, "First", std::string("x\0y", 3)},
                  {2, "Second", ""},
                  {3, "abc", "\x01\x7f\x80\xff"},
                  {4, "ABC", ""},
                  {5, "\xe7\xac\xac\xe4\xba\x94", "quote \" and \\ backslash"},
                  {-7, "", std::string(300, 'z')}};
      for (auto& r : rows)
        items.add(mkfile::Row().setInt("id", r.id).setString("title", r.title).setBytes("data", r.data));
      mkfile::View files = s.getAs("box_files[filename:S,data:B]");
      for (const char* name : {"index.html", "img/a.png", "img//b.png", "docs", "page.html", ""})
        files.add(mkfile::Row().setString("filename", name).setBytes("data", std::string("<p>") + name + "</p>"));
      mkfile::View info = s.getAs("sys_info[name:S,value:S]");
      info.add(mkfile::Row().setString("name", "namespace").setString("value", std::string(kNamespace)));
      s.getAs("empty[id:I,title:S]");
      mkfile::View misc = s.getAs("misc[n:L,f:F,d:D,sub[x:I]]");
      misc.add(mkfile::Row().setLong("n", -5000000000).setFloat("f", 1.5f).setDouble("d", -2.25));
      misc.getSubview(0, "sub").add(mkfile::Row().setInt("x", 9));
      if (!s.commit()) violated("the fixture datafile could not be written");
    }
    pristine_ = readBytes(path_);
  }

  const std::string& path() const { return path_; }
  const std::string& pristine() const { return pristine_; }
  void reset() const { writeBytes(path_, pristine_); }
  std::string current() const { return readBytes(path_); }

 private:
  TempDir dir_;
  std::string path_;
  std::string pristine_;
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

const text::CodePage& cp936() {
  static const text::CodePage page = [] {
    text::CodePage p = text::CodePage::utf8();
    if (!text::CodePage::open("CP936", p)) violated("iconv does not know CP936");
    return p;
  }();
  return page;
}

const text::CodePage& utf8() {
  static const text::CodePage page = text::CodePage::utf8();
  return page;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xc2 && c <= 0xdf)
      n = 1;
    else if (c >= 0xe0 && c <= 0xef) {
      n = 2;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else
      return false;
    if (s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xbf)) return false;
    }
    i += n + 1;
  }
  return true;
}

// A DataCenter with the fixture registered, as the program has after start-up.
// Each step gets its own user interface, so recorded messages never pile up.
// Its audio player has no decoder: a fuzzed "mediaplay" never opens files or
// an output device.
struct Session {
  explicit Session(const text::CodePage& codePage) : center(ui, codePage, audio::AudioPlatform{}) {
    if (!center.databases().openDatabase(fixture().path(), kNamespace, store::OpenMode::ReadWrite))
      violated("the fixture datafile did not open");
  }
  testing::ScriptedUserInterface ui;  // an empty answer queue cancels every dialog
  app::DataCenter center;
};

}  // namespace

void runRequestInput(const uint8_t* data, size_t size) {
  const Fixture& f = fixture();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  f.reset();

  // The body as the dispatcher gets it; leaving the session commits, as the
  // program does at its end, so a change the request made reaches the file.
  std::string answer;
  {
    Session s(utf8());
    answer = s.center.processPostedData(std::string(input));
  }
  if (answer.empty()) violated("a posted body got an empty answer");
  if (answer.starts_with("Error: ") && f.current() != f.pristine())
    violated("a request that failed changed the datafile: " + answer);

  // The same bytes through the protocol handler, in a double-byte code page
  // so that the URL split and the answer conversion meet trail bytes.
  {
    Session s(cp936());
    std::string response;
    s.center.handleRequest(input, {}, response);
    if (!input.empty()) {
      response.clear();
      if (!s.center.handleRequest(kCallUrl, std::string(input), response))
        violated("a request with a body was declined");
      if (response.empty()) violated("a request with a body got an empty answer");
      if (!isValidUtf8(response)) violated("the answer to a request is not UTF-8");
    }
  }
}

void runMemUrlInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  for (const text::CodePage* page : {&utf8(), &cp936()}) {
    testing::ScriptedUserInterface ui;
    auto url = protocol::parseMemUrl(input, *page, ui);
    if (ui.messages.size() > 1) violated("one URL showed more than one message");
    if (!url) continue;
    if (!ui.messages.empty()) violated("a URL that was split showed a message");
    if (page->lowerAnsi(input).find(protocol::kMemUrlPrefix) == std::string::npos)
      violated("a URL without our prefix was split");
    if (url->table.empty()) violated("a URL was split without a table");
    if (url->table != protocol::kStoredFilesView && url->namespaceName.empty())
      violated("a table-form URL was split without a database name");
    if (page->isUtf8()) {
      for (const std::string* part : {&url->namespaceName, &url->table, &url->file})
        if (std::any_of(part->begin(), part->end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
          violated("a URL split kept a capital letter: " + *part);
    }
  }

  // Markers from the first two bytes' lengths, so mutations can grow and
  // shrink them and comparisons in the code guide them toward the source.
  if (size < 2) return;
  size_t startLength = std::min<size_t>(data[0] % 8, size - 2);
  size_t endLength = std::min<size_t>(data[1] % 8, size - 2 - startLength);
  std::string_view startMarker = input.substr(2, startLength);
  std::string_view endMarker = input.substr(2 + startLength, endLength);
  std::string_view source = input.substr(2 + startLength + endLength);
  std::string cut = protocol::extractBetween(source, startMarker, endMarker);
  if (!cut.empty()) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    if (blank(cut.front()) || blank(cut.back())) violated("extractBetween left a blank at an end");
    if (source.find(cut) == std::string_view::npos) violated("extractBetween made up text");
    if (!startMarker.empty() && source.find(startMarker) == std::string_view::npos)
      violated("extractBetween found a start marker the source lacks");
    if (!endMarker.empty() && cut.find(endMarker) != std::string::npos) violated("extractBetween kept the end marker");
  }
}

}  // namespace vistrel::fuzz
