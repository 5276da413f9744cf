// The mem: scheme on WebKitGTK: every request of the scheme is answered
// through one request function, which the program backs with a fresh
// protocol handler object per request (protocol/mem_protocol.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "text/codepage.h"

namespace vistrel::platform::gtk {

// One mem: request: the URL as the browser gives it (UTF-8), the posted body
// (as sent, UTF-8 for a script call) and the answer. False declines the request.
using MemRequestHandler = std::function<bool(const std::string& url, const std::string& body, std::string& response)>;

class MemScheme {
 public:
  // Registers "mem" on the context as display-isolated: only mem: pages can
  // then load or post to mem: URLs. (Registering it as local instead would
  // break XHR between mem: pages.)
  MemScheme(WebKitWebContext* context, const text::CodePage& codePage, MemRequestHandler handler);
  ~MemScheme();
  MemScheme(const MemScheme&) = delete;
  MemScheme& operator=(const MemScheme&) = delete;

  // WebKit cannot take a scheme back; after this every request of it fails,
  // so that pages see the namespace gone once the program has let it go.
  void unregister();

 private:
  // Owned jointly with the web context, which may outlive this object and
  // still hand over a request.
  struct State {
    const text::CodePage& codePage;
    MemRequestHandler handler;
  };
  static void onRequest(WebKitURISchemeRequest* request, gpointer state);
  static void serve(State& state, WebKitURISchemeRequest* request);

  std::shared_ptr<State> state_;
};

}  // namespace vistrel::platform::gtk
