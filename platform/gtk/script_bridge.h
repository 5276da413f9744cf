// The application's own pages call the host through a script message handler
// instead of a POST: the same request text, judged by the same rules and
// answered with the same text by the same request function as a posted call,
// at a fraction of a POST's cost.
//
// The handler lives in a script world of its own, which only frames showing
// a page at the application's host (mem://vistrel/, any letter case) get,
// with a script that passes the page's calls on (see script_bridge.cpp for
// how a page reaches it). Page scripts, a document's included, never see the
// handler itself; the bridge sends its frame's URL and origin, read before
// any page script ran, with every call, and the host judges the call from
// them as it judges a POST from its Referer and Origin.
#pragma once

#include <functional>
#include <memory>

#include <webkit2/webkit2.h>

#include "platform/gtk/mem_scheme.h"

namespace vistrel::platform::gtk {

class ScriptBridge {
 public:
  // Serves the calls of the pages shown through `pages` with `handler`, the
  // mem: scheme's request function: each call reaches it as a POST would.
  // The views sharing `pages` all reach the one handler, which cannot tell
  // them apart; while `oneView` says otherwise, a call is sent back to be
  // posted, so that calls about "the window" act on the caller's.
  ScriptBridge(WebKitUserContentManager* pages, MemRequestHandler handler, std::function<bool()> oneView);
  // Calls still waiting (a dialog is open) are answered; later ones fail.
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

 private:
  struct State {
    MemRequestHandler handler;
    std::function<bool()> oneView;
  };
  static gboolean onCall(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer state);

  WebKitUserContentManager* pages_;
  gulong signal_ = 0;
  std::shared_ptr<State> state_;
};

}  // namespace vistrel::platform::gtk
