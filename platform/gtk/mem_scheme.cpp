#include "platform/gtk/mem_scheme.h"

#include <libsoup/soup.h>

#include <optional>

#include "platform/gtk/browser_rules.h"

namespace vistrel::platform::gtk {

namespace {

std::string readAll(GInputStream* stream) {
  std::string bytes;
  char chunk[16384];
  while (true) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr)) break;
    bytes.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  return bytes;
}

std::string postedBody(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || g_ascii_strcasecmp(method, "POST") != 0) return {};
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return {};
  std::string body = readAll(stream);
  g_object_unref(stream);
  return body;
}

std::optional<std::string_view> header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value) return std::nullopt;
  return std::string_view(value);
}

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

MemScheme::MemScheme(WebKitWebContext* context, const text::CodePage& codePage, MemRequestHandler handler)
    : state_(std::make_shared<State>(State{codePage, std::move(handler)})) {
  std::string scheme(kMemScheme);
  webkit_security_manager_register_uri_scheme_as_display_isolated(webkit_web_context_get_security_manager(context),
                                                                  scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &MemScheme::onRequest,
                                         new std::shared_ptr<State>(state_),
                                         [](gpointer held) { delete static_cast<std::shared_ptr<State>*>(held); });
}

MemScheme::~MemScheme() { unregister(); }

void MemScheme::unregister() { state_->handler = nullptr; }

void MemScheme::onRequest(WebKitURISchemeRequest* request, gpointer state) {
  // A message box inside the handler runs a nested main loop, during which
  // the view may go away with its requests; finishing a freed request
  // crashes, so the request is kept alive until it is finished.
  g_object_ref(request);
  std::shared_ptr<State> held = *static_cast<std::shared_ptr<State>*>(state);
  serve(*held, request);
  g_object_unref(request);
}

void MemScheme::serve(State& state, WebKitURISchemeRequest* request) {
  if (!state.handler) {
    fail(request, G_IO_ERROR_NOT_SUPPORTED, "the mem: scheme is no longer served");
    return;
  }
  std::string url = webkit_uri_scheme_request_get_uri(request);
  std::string body = postedBody(request);
  bool scriptCall = !body.empty();
  if (scriptCall && !scriptCallAllowed(header(request, "Origin"), header(request, "Referer"))) {
    fail(request, G_IO_ERROR_PERMISSION_DENIED, "only mem: pages may call the host");
    return;
  }

  // The handler may run a nested loop (a message box) and come back after
  // unregister(); it answers all the same, as the request was taken before.
  MemRequestHandler handler = state.handler;
  std::string answer;
  bool answered = false;
  try {
    RequestSender sender;
    if (auto origin = header(request, "Origin")) sender.origin = std::string(*origin);
    if (auto referer = header(request, "Referer")) sender.referer = std::string(*referer);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (const char* page = view ? webkit_web_view_get_uri(view) : nullptr) sender.page = page;
    answered = handler(url, body, sender, answer);
  } catch (...) {
    // Nothing may unwind into WebKit's C callback; the request just fails.
  }
  if (!answered) {
    fail(request, G_IO_ERROR_NOT_FOUND, "declined by the mem: handler");
    return;
  }

  // The answer moves into the buffer WebKit reads from: a large stored file
  // is not copied once more on the main thread.
  auto* held = new std::string(std::move(answer));
  gsize size = held->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  std::string type(scriptCall ? kScriptAnswerType : contentTypeForUrl(url));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace vistrel::platform::gtk
