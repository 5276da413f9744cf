// The mem: scheme on WebKitGTK: every request of the scheme is answered
// through one request function, which the program backs with a fresh
// protocol handler object per request (protocol/mem_protocol.h), with the
// status and headers the core gives. Stored media goes to the loopback media
// server.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/gtk/media_server.h"
#include "platform/web_answer.h"
#include "text/codepage.h"

namespace vistrel::platform::gtk {

// One mem: request (URL and posted body as the browser gives them, handed
// over) and its whole answer.
using MemRequestHandler = std::function<WebAnswer(WebRequest request)>;

// Everything left in `stream` (up to a failed read), read straight into the
// string that carries a posted body on.
std::string readStream(GInputStream* stream);

class MemScheme {
 public:
  // Registers "mem" on the context as display-isolated: only mem: pages can
  // then load or post to mem: URLs. (Registering it as local instead would
  // break XHR between mem: pages.)
  MemScheme(WebKitWebContext* context, const text::CodePage& codePage, MemRequestHandler handler);
  ~MemScheme();
  MemScheme(const MemScheme&) = delete;
  MemScheme& operator=(const MemScheme&) = delete;

  // The view whose request is being answered, while the request function
  // runs (null outside it): script calls that act on "the window" act on
  // the window showing that view.
  static WebKitWebView* callingView();

  // WebKit cannot take a scheme back; after this every request of it fails,
  // so that pages see the namespace gone once the program has let it go.
  void unregister();

  // Serves `files` over the loopback media server and gives pages shown
  // through `pages` the script that sends their media there: each host's
  // pages their own, added as the first request at that host comes, before
  // its first page is answered. The server starts with the first request of
  // the scheme. `files` must outlive this object.
  void serveMedia(WebKitUserContentManager* pages, MediaFiles& files);

 private:
  // Owned jointly with the web context, which may outlive this object and
  // still hand over a request.
  struct State {
    const text::CodePage& codePage;
    MemRequestHandler handler;
    MediaFiles* mediaFiles = nullptr;
    WebKitUserContentManager* pages = nullptr;  // held while mediaFiles is set
    std::unique_ptr<MediaServer> media;
    std::uint16_t mediaPort = 0;          // 0: not listening
    std::set<std::string> scriptedPages;  // the page patterns given their script
  };
  static void onRequest(WebKitURISchemeRequest* request, gpointer state);
  static void serve(State& state, WebKitURISchemeRequest* request);
  static void startMedia(State& state);
  static void addMediaScript(State& state, const std::string& url);

  std::shared_ptr<State> state_;
};

}  // namespace vistrel::platform::gtk
