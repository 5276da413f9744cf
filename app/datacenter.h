// DataCenter, the application state every page request and script call goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_play.h"
#include "audio/default_platform.h"
#include "audio/memory_sound.h"

#include "script/dispatcher.h"
#include "script/script_context.h"
#include "store/database_registry.h"

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::text {
class CodePage;
}

namespace vistrel::app {

namespace message {
inline constexpr std::string_view kNotMyScheme = "not my scheme: ";
inline constexpr std::string_view kEmptyDatabase = "Can not load page from empty database";
inline constexpr std::string_view kCallsRefused = "script calls are only taken from the application's own pages";
}  // namespace message

// The one application-state object: the registry of open datafiles, the one
// audio player, and every operation that pages cause, from serving a mem: URL
// to answering a script call. Destroying it releases the player and commits
// every registered datafile.
class DataCenter {
 public:
  DataCenter(platform::UserInterface& ui, const text::CodePage& codePage,
             audio::AudioPlatform audio = audio::defaultAudioPlatform());
  ~DataCenter();
  DataCenter(const DataCenter&) = delete;
  DataCenter& operator=(const DataCenter&) = delete;

  // One mem: request: a non-empty body is a script call whose answer (UTF-8)
  // fills `response`; an empty body loads the stored file the URL names.
  // False when the request is declined.
  bool handleRequest(std::string_view url, std::string body, std::string& response);
  // The stored bytes a page-load URL (runtime code page) names, in place:
  // valid until the datafile next changes. Tells the user of a malformed URL
  // or a missing namespace or table, as a page load does, and asks for the
  // datafile of a namespace none holds; under QuietPageLoads, it only logs.
  std::optional<std::string_view> findPage(std::string_view url);
  // Tells the user `text` (runtime code page), or the log under QuietPageLoads.
  void tell(std::string_view text);
  // While one lives (`quiet` given), page loads tell the user nothing and
  // ask for no datafile: what they find wrong goes to the diagnostic log.
  // A load made for a page that is not the application's own runs under one.
  class QuietPageLoads {
   public:
    QuietPageLoads(DataCenter& center, bool quiet);
    ~QuietPageLoads();
    QuietPageLoads(const QuietPageLoads&) = delete;
    QuietPageLoads& operator=(const QuietPageLoads&) = delete;

   private:
    DataCenter& center_;
    bool quiet_;
  };
  // Whether a script call may run, judged from its request (UTF-8): only one
  // posted to the application's host (mem://vistrel/) by a page of ours
  // served from a datafile whose pages may call (see store::PageTrust) may.
  // The page is the Referer; WebKit sends none with XMLHttpRequest, and the
  // page its view shows stands in then, when it is one of ours. An Origin
  // other than our own (a document's, "null") refuses the call, and so does
  // a page (or a blob's maker) at a document host.
  bool acceptsCallFrom(std::string_view url, std::optional<std::string_view> origin,
                       std::optional<std::string_view> referer, std::optional<std::string_view> viewPage) const;
  // How a page load (a request without a body) is answered.
  struct PageLoad {
    std::string url{};                     // the URL the stored file is found under; empty: not served
    std::optional<std::string> movedTo{};  // a navigation sent on to the document's own origin instead
    bool documentAtAppHost = false;        // a document's file fetched at the application's host
    bool tellUser = false;                 // made for one of the application's own pages (see findPage)
  };
  // The pages of a datafile opened as data are shown from its document host
  // (protocol/document_origin.h): a navigation (`navigation`) to one of them
  // at the application's host moves there, a fetch of it reads its bytes, and
  // a document host serves only its own namespace, and only while that
  // namespace is a document's. Nothing is served at any other host, nor at
  // the application's host to a document's page (its Referer or Origin says
  // so, or, naming none, the view shows a document). Only a load made for
  // one of the application's own pages tells the user what is wrong: its
  // Referer names one (WebKit sends one with fetch), or it is the view's own
  // navigation to one (`viewPage` is the URL loaded, as the program's start
  // page). Frames, pictures, XMLHttpRequest and links name no page, and a
  // document framed in the application's page makes the same requests, so
  // what is wrong with them goes to the log. All UTF-8.
  PageLoad routePageLoad(std::string_view url, bool navigation, std::optional<std::string_view> origin,
                         std::optional<std::string_view> referer, std::optional<std::string_view> viewPage) const;
  // Whether the page URL (UTF-8) lies in the namespace of a registered
  // datafile whose pages may not call: a document's.
  bool isDocumentNamespace(std::string_view url) const;
  // The answer to a call that was not accepted, UTF-8.
  static std::string refusedCallAnswer();
  // The answer to one posted body, in the runtime code page.
  std::string processPostedData(std::string body);

  // The "mediaplay" call.
  std::string mediaPlay(const Json::Value& request);
  // Plays a stored sound (a mem: URL) or a file on disk from its start,
  // stopping what played before, and returns once it plays.  When it cannot,
  // tells the user and returns why (empty when it plays).
  std::string playAudio(std::string_view source);

  // Stops the player and commits every registered datafile, as at program
  // end; false when one could not be saved (the user has been told which
  // and why). Destroying the object does the same.
  bool finish();

  store::DatabaseRegistry& databases() { return databases_; }
  // Null only when no player could be made.
  const audio::CAudioPlay* audioPlayer() const { return audioPlayer_.get(); }
  const text::CodePage& codePage() const { return codePage_; }

 private:
  struct PlaybackWindow {
    std::string path;
    std::int64_t start = 0;
    std::int64_t length = 0;  // 0: to the end of the file
  };

  std::vector<script::Call> buildCalls();
  void startAudio(audio::AudioPlatform platform);
  void stopAudio();
  std::string playTimeAnswer() const;
  // Why the sound cannot be found (empty when found).
  std::string findStoredSound(const std::string& source, PlaybackWindow& window);
  // Whom a request was made for, from its Origin and the page that made it
  // (its Referer, or else the page its view shows).
  enum class Requester {
    AppPage,  // one of the application's own pages
    Foreign,  // a document's page, or one of an origin not ours
    Unknown,  // none that says so
  };
  Requester requester(std::optional<std::string_view> origin, std::optional<std::string_view> referer,
                      std::optional<std::string_view> viewPage) const;

  platform::UserInterface& ui_;
  const text::CodePage& codePage_;
  std::unique_ptr<platform::UserInterface> log_;  // what quiet page loads tell
  int quietPageLoads_ = 0;
  platform::UserInterface& pageLoadUi() { return quietPageLoads_ > 0 ? *log_ : ui_; }
  store::DatabaseRegistry databases_;
  script::ScriptContext context_;
  std::vector<script::Call> calls_;
  audio::AudioPlatform audioPlatform_;
  std::unique_ptr<audio::CAudioPlay> audioPlayer_;
  std::unique_ptr<audio::MemorySound> uncommittedSound_;
};

}  // namespace vistrel::app
