// The script bridge: the world's script, and each call run through the request function.
#include "platform/gtk/script_bridge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/mem_scheme_name.h"
#include "text/codepage.h"

namespace vistrel::platform::gtk {

namespace {

constexpr const char* kHandlerName = "vistrel";
constexpr const char* kWorldName = "vistrel-bridge";
// The failure that ran nothing: the page posts the call instead.
constexpr const char* kPostInstead = "post";

// Runs in the bridge's world of each frame at the application's host, before
// the page's own scripts. A page script dispatches a cancelable "vistrel-call"
// event at its document whose detail is "ID REQUEST" (a string: the only kind
// of detail that crosses worlds as it is); the bridge cancels it, which tells
// the page the call is taken, and answers with a "vistrel-answer" event at the
// document whose detail is "ID ANSWER", or "ID!WHY" when the call could not be
// made ("ID!post": it ran nothing, and is to be posted instead). Only the frame's own scripts (and those of frames of
// its origin) can dispatch events at its document.
constexpr const char* kBridgeScript = R"((function () {
  // A URL and an origin hold no line break.
  const from = location.href + "\n" + self.origin + "\n";
  const handler = window.webkit.messageHandlers.vistrel;
  const doc = document;
  const answer = (id, separator, text) =>
    doc.dispatchEvent(new CustomEvent("vistrel-answer", { detail: id + separator + text }));
  doc.addEventListener("vistrel-call", (event) => {
    const detail = event.detail;
    const space = typeof detail === "string" ? detail.indexOf(" ") : -1;
    if (space < 0 || !event.cancelable) return;
    event.preventDefault();
    const id = detail.slice(0, space);
    handler.postMessage(from + detail.slice(space + 1)).then(
      (text) => answer(id, " ", text),
      (error) => answer(id, "!", String(error && error.message ? error.message : error)));
  }, true);
})();)";

// The host of a URL or origin lower-cased: the engine hands the frames of
// mem://VISTREL/ the bridge as those of mem://vistrel/, but keeps the case in
// their URL and origin.
std::string lowerHost(std::string url) {
  std::size_t start = url.find("://");
  if (start == std::string::npos) return url;
  start += 3;
  std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  for (std::size_t i = start; i < end; ++i) url[i] = text::lowerAscii(url[i]);
  return url;
}

// The call as the request function takes a POST from the frame: to the
// frame's own URL, from its origin, the frame being the page that made it.
// The message is "URL\nORIGIN\nREQUEST"; one the bridge's script did not
// make is nothing.
std::optional<WebRequest> callOf(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  // As bytes: a zero inside the request is kept.
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string_view text(data ? data : "", size);
  std::size_t pageEnd = text.find('\n');
  std::size_t originEnd = pageEnd == std::string_view::npos ? pageEnd : text.find('\n', pageEnd + 1);
  std::optional<WebRequest> call;
  // An empty request would make it a page load.
  if (originEnd != std::string_view::npos && originEnd + 1 < text.size()) {
    call.emplace();
    call->url = lowerHost(std::string(text.substr(0, pageEnd)));
    call->referer = call->url;
    call->origin = lowerHost(std::string(text.substr(pageEnd + 1, originEnd - pageEnd - 1)));
    call->body.assign(text.substr(originEnd + 1));
  }
  g_bytes_unref(bytes);
  return call;
}

void replyText(WebKitScriptMessageReply* reply, JSCContext* context, std::string_view text) {
  // A page reading a posted call's answer as text sees what is not UTF-8 replaced.
  gchar* valid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)
                     ? nullptr
                     : g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  GBytes* bytes = valid ? g_bytes_new_take(valid, std::strlen(valid)) : g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  g_bytes_unref(bytes);
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitUserContentManager* pages, MemRequestHandler handler, std::function<bool()> oneView)
    : pages_(pages ? WEBKIT_USER_CONTENT_MANAGER(g_object_ref(pages)) : nullptr),
      state_(std::make_shared<State>(State{std::move(handler), std::move(oneView)})) {
  if (!pages_) return;
  webkit_user_content_manager_register_script_message_handler_with_reply(pages_, kHandlerName, kWorldName);
  signal_ = g_signal_connect_data(
      pages_, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
      G_CALLBACK(&ScriptBridge::onCall), new std::shared_ptr<State>(state_),
      [](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<State>*>(held); }, G_CONNECT_DEFAULT);
  // The allow-list ignores the host's letter case.
  std::string appPages = std::string(kMemOrigin) + "/*";
  const char* const allowed[] = {appPages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, allowed, nullptr);
  webkit_user_content_manager_add_script(pages_, script);
  webkit_user_script_unref(script);
}

ScriptBridge::~ScriptBridge() {
  state_->handler = nullptr;
  if (!pages_) return;
  g_signal_handler_disconnect(pages_, signal_);
  webkit_user_content_manager_unregister_script_message_handler_in_world(pages_, kHandlerName, kWorldName);
  g_object_unref(pages_);
}

gboolean ScriptBridge::onCall(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer state) {
  std::shared_ptr<State> held = *static_cast<std::shared_ptr<State>*>(state);
  std::optional<WebRequest> call = callOf(message);
  if (!call || !held->handler) {
    webkit_script_message_reply_return_error_message(reply, call ? "the host takes no more calls" : "not a call");
    return TRUE;
  }
  if (held->oneView && !held->oneView()) {
    webkit_script_message_reply_return_error_message(reply, kPostInstead);
    return TRUE;
  }
  // A call that waits for a dialog runs a nested main loop: the reply, and
  // the context its answer is made in, are kept until it is answered.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  MemRequestHandler handler = held->handler;
  try {
    WebAnswer answer = handler(std::move(*call));
    std::string_view bytes = answer.bytes;
    bytes = bytes.substr(std::min<std::size_t>(answer.head.bodyOffset, bytes.size()));
    replyText(reply, context, bytes.substr(0, answer.head.bodyLength));
  } catch (...) {
    // Nothing may unwind into WebKit's C callback; the call just fails.
    webkit_script_message_reply_return_error_message(reply, "the host call failed");
  }
  g_object_unref(context);
  webkit_script_message_reply_unref(reply);
  return TRUE;
}

}  // namespace vistrel::platform::gtk
