// The mem: scheme on WebKitGTK: every request of the scheme is answered
// through one request function, which plays the part of the protocol handler
// object the old browser control created per request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "text/codepage.h"

namespace vistrel::platform::gtk {

// Where a request comes from: its Origin and Referer headers, when sent,
// and the URI of the page its view shows (all UTF-8).
struct RequestSender {
  std::optional<std::string> origin, referer, page;
};

// One mem: request: the URL as the browser gives it (UTF-8), the posted body
// (as sent, UTF-8 for a script call), its sender and the answer. False
// declines the request.
using MemRequestHandler = std::function<bool(const std::string& url, const std::string& body,
                                             const RequestSender& sender, std::string& response)>;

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
  // which is what a removed namespace meant to the old browser control.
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
