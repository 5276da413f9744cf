// The loopback media server: stored sounds and videos over HTTP on 127.0.0.1,
// for the browser's media stack, which cannot read the mem: scheme. What it
// serves and refuses is decided by the core (platform::MediaFiles); this
// adapts libsoup's SoupServer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <libsoup/soup.h>

#include "platform/web_answer.h"

namespace vistrel::platform::gtk {

class MediaServer {
 public:
  // `files` must outlive the server.
  explicit MediaServer(MediaFiles& files) : files_(files) {}
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Listens on a free port of 127.0.0.1 and returns it; 0 (and not
  // listening) when it cannot.
  std::uint16_t start();

 private:
  struct Transfer;
  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  static void onChunkWritten(SoupServerMessage* message, gpointer transfer);
  void serve(SoupServerMessage* message, const char* path);
  // Queues the next piece of a transfer, read afresh from the datafile.
  static void appendNextChunk(SoupServerMessage* message, Transfer& transfer);

  MediaFiles& files_;
  SoupServer* server_ = nullptr;
};

}  // namespace vistrel::platform::gtk
