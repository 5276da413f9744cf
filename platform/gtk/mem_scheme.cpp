// The mem: scheme on WebKitGTK: each request handed to the request function and its answer served.
#include "platform/gtk/mem_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <optional>

#include "platform/gtk/app_pages.h"
#include "platform/mem_scheme_name.h"

namespace vistrel::platform::gtk {

namespace {

std::string postedBody(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || g_ascii_strcasecmp(method, "POST") != 0) return {};
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return {};
  std::string body = readStream(stream);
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

// Hands `body` (already cut to what the head says goes out) to WebKit with
// the head's status and headers.
void finish(WebKitURISchemeRequest* request, const ResponseHead& head, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, head.status, soup_status_get_phrase(head.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : head.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The answer moves into the buffer WebKit reads from: a large stored file is
// not copied once more on the main thread.
GBytes* takeBytes(std::string&& answer) {
  auto* held = new std::string(std::move(answer));
  return g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
}

WebKitWebView* currentCaller = nullptr;

// Names the calling view for the length of one request; requests nest when
// a message box runs the main loop inside the handler.
class CallerScope {
 public:
  explicit CallerScope(WebKitWebView* view) : outer_(currentCaller) { currentCaller = view; }
  ~CallerScope() { currentCaller = outer_; }
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  WebKitWebView* outer_;
};

}  // namespace

std::string readStream(GInputStream* stream) {
  // WebKit announces no length: the string grows as it fills.
  constexpr gsize kPiece = 1 << 20;
  std::string bytes;
  for (;;) {
    std::size_t at = bytes.size();
    bytes.resize(at + kPiece);
    gsize got = 0;
    bool read = g_input_stream_read_all(stream, bytes.data() + at, kPiece, &got, nullptr, nullptr);
    bytes.resize(at + std::min(got, kPiece));
    if (!read || got < kPiece) break;
  }
  return bytes;
}

WebKitWebView* MemScheme::callingView() { return currentCaller; }

MemScheme::MemScheme(WebKitWebContext* context, const text::CodePage& codePage, MemRequestHandler handler)
    : state_(std::make_shared<State>(State{codePage, std::move(handler), nullptr, nullptr, nullptr, 0, {}})) {
  std::string scheme(kMemScheme);
  webkit_security_manager_register_uri_scheme_as_display_isolated(webkit_web_context_get_security_manager(context),
                                                                  scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &MemScheme::onRequest,
                                         new std::shared_ptr<State>(state_),
                                         [](gpointer held) { delete static_cast<std::shared_ptr<State>*>(held); });
}

MemScheme::~MemScheme() { unregister(); }

void MemScheme::unregister() {
  state_->handler = nullptr;
  state_->media.reset();
  state_->mediaPort = 0;
  state_->mediaFiles = nullptr;
  if (state_->pages) g_object_unref(state_->pages);
  state_->pages = nullptr;
}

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
  startMedia(state);
  std::string url = webkit_uri_scheme_request_get_uri(request);
  addMediaScript(state, url);
  std::string body = postedBody(request);

  // The handler may run a nested loop (a message box) and come back after
  // unregister(); it answers all the same, as the request was taken before.
  MemRequestHandler handler = state.handler;
  WebRequest asked;
  asked.url = std::move(url);
  asked.body = std::move(body);
  if (std::optional<std::string_view> range = header(request, "Range")) asked.range = std::string(*range);
  WebAnswer answer;
  try {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (auto origin = header(request, "Origin")) asked.origin = std::string(*origin);
    if (auto referer = header(request, "Referer")) asked.referer = std::string(*referer);
    // The engine sends this header with the requests of frames and windows only.
    asked.navigation = header(request, "Upgrade-Insecure-Requests").has_value();
    if (const char* page = view ? webkit_web_view_get_uri(view) : nullptr) asked.page = page;
    CallerScope caller(view);
    answer = handler(std::move(asked));
  } catch (...) {
    // Nothing may unwind into WebKit's C callback; the request just fails.
    fail(request, G_IO_ERROR_FAILED, "the mem: handler failed");
    return;
  }
  ResponseHead head = std::move(answer.head);
  GBytes* whole = takeBytes(std::move(answer.bytes));
  gsize size = g_bytes_get_size(whole);
  gsize offset = std::min<gsize>(head.bodyOffset, size);
  GBytes* part = g_bytes_new_from_bytes(whole, offset, std::min<gsize>(head.bodyLength, size - offset));
  g_bytes_unref(whole);
  finish(request, head, part);
  g_bytes_unref(part);
}

void MemScheme::serveMedia(WebKitUserContentManager* pages, MediaFiles& files) {
  if (state_->mediaFiles || !pages) return;
  state_->mediaFiles = &files;
  state_->pages = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(pages));
}

void MemScheme::startMedia(State& state) {
  if (!state.mediaFiles || state.media) return;
  state.media = std::make_unique<MediaServer>(*state.mediaFiles);
  state.mediaPort = state.media->start();
  if (state.mediaPort) AppPages::keepFromLaunching(state.mediaPort);
}

void MemScheme::addMediaScript(State& state, const std::string& url) {
  if (!state.mediaPort) return;
  std::optional<MediaPageScript> script = state.mediaFiles->pageScript(state.mediaPort, url);
  if (!script || !state.scriptedPages.insert(script->pagePattern).second) return;
  // Added before this request is answered, the script reaches the web
  // process ahead of the page it asked for. Only the pages of its own host
  // get it (the allow-list), in every frame, at the start.
  const char* const allowed[] = {script->pagePattern.c_str(), nullptr};
  WebKitUserScript* user = webkit_user_script_new(script->source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(state.pages, user);
  webkit_user_script_unref(user);
}

}  // namespace vistrel::platform::gtk
