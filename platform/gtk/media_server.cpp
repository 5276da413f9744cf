// MediaServer on libsoup's SoupServer, streaming each answer from the
// datafile a chunk at a time.
#include "platform/gtk/media_server.h"

#include <algorithm>
#include <optional>

#include "platform/log.h"

namespace vistrel::platform::gtk {

namespace {

// What is read from the datafile and queued per write: enough to keep the
// socket busy, small enough that a long video never sits in memory.
constexpr std::uint64_t kChunkSize = 256 * 1024;

void applyHead(SoupServerMessage* message, const ResponseHead& head) {
  soup_server_message_set_status(message, head.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : head.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) continue;  // libsoup frames the body by it: below
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  soup_message_headers_set_content_length(headers, static_cast<goffset>(head.bodyLength));
}

std::optional<std::string_view> requestHeader(SoupServerMessage* message, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

// One answer in progress. The stored bytes are looked up again for every
// chunk, as the datafile may have changed (and moved) in between.
struct MediaServer::Transfer {
  MediaFiles& files;
  std::string path;
  std::uint64_t fileSize;
  std::uint64_t next;  // the next byte of the file to send
  std::uint64_t end;   // one past the last
};

MediaServer::~MediaServer() {
  if (!server_) return;
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::uint16_t MediaServer::start() {
  if (server_) return 0;
  SoupServer* server = soup_server_new("server-header", nullptr, nullptr);
  GError* error = nullptr;
  GSList* uris = nullptr;
  if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) uris = soup_server_get_uris(server);
  if (!uris) {
    logDiagnostic(std::string("media server: cannot listen on 127.0.0.1: ") + (error ? error->message : "no address"));
    g_clear_error(&error);
    g_object_unref(server);
    return 0;
  }
  int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  soup_server_add_handler(server, nullptr, &MediaServer::onRequest, this, nullptr);
  server_ = server;
  return static_cast<std::uint16_t>(port);
}

void MediaServer::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  try {
    static_cast<MediaServer*>(self)->serve(message, path ? path : "");
  } catch (...) {
    // Nothing may unwind into libsoup.
    soup_server_message_set_status(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
  }
}

void MediaServer::serve(SoupServerMessage* message, const char* path) {
  const char* method = soup_server_message_get_method(message);
  ResponseHead head =
      files_.head(method ? method : "", path, requestHeader(message, "Range"), requestHeader(message, "Origin"));
  applyHead(message, head);
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  bool refused = head.status != SOUP_STATUS_OK && head.status != SOUP_STATUS_PARTIAL_CONTENT &&
                 head.status != SOUP_STATUS_NO_CONTENT;
  if (refused) {
    std::string_view text = files_.refusalBody();
    soup_message_body_append(body, SOUP_MEMORY_COPY, text.data(), std::min<std::size_t>(text.size(), head.bodyLength));
  }
  if (refused || head.bodyLength == 0 || g_strcmp0(method, "HEAD") == 0) {
    soup_message_body_complete(body);
    return;
  }
  std::optional<std::string_view> bytes = files_.bytes(path);
  if (!bytes) {
    soup_message_body_complete(body);
    return;
  }
  // Written pieces are dropped at once: the body never holds the whole file.
  soup_message_body_set_accumulate(body, FALSE);
  auto* transfer = new Transfer{files_, path, bytes->size(), head.bodyOffset, head.bodyOffset + head.bodyLength};
  g_object_set_data_full(G_OBJECT(message), "vistrel-transfer", transfer,
                         [](gpointer held) { delete static_cast<Transfer*>(held); });
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(&MediaServer::onChunkWritten), transfer);
  appendNextChunk(message, *transfer);
}

void MediaServer::onChunkWritten(SoupServerMessage* message, gpointer transfer) {
  try {
    appendNextChunk(message, *static_cast<Transfer*>(transfer));
  } catch (...) {
    // Nothing may unwind into libsoup; the client sees a short body.
    soup_message_body_complete(soup_server_message_get_response_body(message));
  }
}

void MediaServer::appendNextChunk(SoupServerMessage* message, Transfer& transfer) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (transfer.next >= transfer.end) {
    soup_message_body_complete(body);
    return;
  }
  std::optional<std::string_view> bytes = transfer.files.bytes(transfer.path);
  if (!bytes || bytes->size() != transfer.fileSize) {
    // The file went away or changed under the transfer: end it short rather
    // than send bytes of another file.
    soup_message_body_complete(body);
    return;
  }
  std::uint64_t count = std::min(kChunkSize, transfer.end - transfer.next);
  soup_message_body_append(body, SOUP_MEMORY_COPY, bytes->data() + transfer.next, count);
  transfer.next += count;
}

}  // namespace vistrel::platform::gtk
