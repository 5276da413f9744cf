// vistrel-bare-webkit: the yardstick for the desktop program's speed. A
// GtkWindow with one WebKitWebView, set up as vistrel sets up its own (same
// window size, same compositing rule, a website data folder under the XDG
// folders, mem: registered as a display-isolated scheme), whose mem: handler
// answers from memory:
//   GET  mem://vistrel/default/NAME  the bytes of DIR/NAME, mapped into memory
//                                    before the window is made
//   POST                             the posted body, echoed back; a body that
//                                    carries "sql_insert" is also written to
//                                    stdout (the page's results), and one that
//                                    carries "sysutil_appexit" ends the program
// so the same page runs here and in vistrel. With --posted=whole a post is
// read into one buffer and answered "ok"; with --posted=chunks it is read in
// pieces that are dropped (what WebKit alone costs for a large post), and
// answered "ok". Calls are told apart by the start of their body.
// usage: vistrel-bare-webkit [--posted=echo|whole|chunks] DIR START_FILE
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPrefix = "mem://vistrel/default/";

std::map<std::string, GBytes*> files;

bool hasRenderNode() {
  DIR* dri = opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (dirent* entry = readdir(dri)) {
    std::string name = entry->d_name;
    if (name.rfind("renderD", 0) == 0 && access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0) found = true;
  }
  closedir(dri);
  return found;
}

void mapFolder(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    std::fprintf(stderr, "no folder %s\n", dir.c_str());
    std::exit(2);
  }
  while (dirent* entry = readdir(d)) {
    if (entry->d_name[0] == '.') continue;
    std::string path = dir + "/" + entry->d_name;
    GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, nullptr);
    if (!mapped) continue;
    files[entry->d_name] = g_mapped_file_get_bytes(mapped);
    g_mapped_file_unref(mapped);
  }
  closedir(d);
}

const char* contentType(const std::string& name) {
  auto ends = [&](const char* ext) {
    size_t n = std::strlen(ext);
    return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void answer(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void notFound(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

enum class Posted { echo, whole, chunks };
Posted posted = Posted::echo;

// Read size; also how much of a dropped body is kept to tell the call apart.
constexpr gsize kPiece = 64 * 1024;

// A POST's body: all of it, or (chunks) its first piece only. The buffer
// grows by realloc, which glibc does by remapping for large blocks: no
// second copy is touched while it grows, so it costs what an exactly sized
// buffer would.
GByteArray* postedBody(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || g_ascii_strcasecmp(method, "POST") != 0) return nullptr;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return nullptr;
  GByteArray* body = g_byte_array_new();
  static guint8 dropped[kPiece];
  for (;;) {
    bool keep = posted != Posted::chunks || body->len == 0;
    guint at = body->len;
    if (keep) g_byte_array_set_size(body, at + kPiece);
    gsize got = 0;
    bool read = g_input_stream_read_all(stream, keep ? body->data + at : dropped, kPiece, &got, nullptr, nullptr);
    if (keep) g_byte_array_set_size(body, at + static_cast<guint>(got));
    if (!read || got < kPiece) break;
  }
  g_object_unref(stream);
  return body;
}

bool carries(GByteArray* body, const char* text) {
  std::string_view start(reinterpret_cast<const char*>(body->data), std::min<gsize>(body->len, kPiece));
  return start.find(text) != std::string_view::npos;
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
  std::string url = webkit_uri_scheme_request_get_uri(request);
  if (GByteArray* body = postedBody(request)) {
    if (carries(body, "\"sql_insert\"")) {
      std::fwrite(body->data, 1, std::min<gsize>(body->len, kPiece), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    if (carries(body, "\"sysutil_appexit\""))
      g_idle_add(
          [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    GBytes* bytes = nullptr;
    if (posted == Posted::echo) {
      bytes = g_byte_array_free_to_bytes(body);
    } else {
      g_byte_array_unref(body);
      bytes = g_bytes_new_static("ok", 2);
    }
    answer(request, bytes, "text/plain; charset=utf-8");
    g_bytes_unref(bytes);
    return;
  }
  if (url.rfind(kPrefix, 0) != 0) return notFound(request);
  std::string name = url.substr(std::strlen(kPrefix));
  name = name.substr(0, name.find_first_of("?#"));
  auto found = files.find(name);
  if (found == files.end()) return notFound(request);
  answer(request, found->second, contentType(name));
}

bool readPostedOption(const char* arg) {
  static const std::map<std::string, Posted> modes = {
      {"--posted=echo", Posted::echo}, {"--posted=whole", Posted::whole}, {"--posted=chunks", Posted::chunks}};
  auto found = modes.find(arg);
  if (found == modes.end()) return false;
  posted = found->second;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = argc == 4 && readPostedOption(argv[1]) ? 2 : 1;
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: %s [--posted=echo|whole|chunks] DIR START_FILE\n", argv[0]);
    return 2;
  }
  std::string start = argv[first + 1];
  if (!hasRenderNode()) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  mapFolder(argv[first]);
  gtk_init(&argc, &argv);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "bare WebKitGTK");
  gchar* data = g_build_filename(g_get_user_data_dir(), "vistrel-bare-webkit", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "vistrel-bare-webkit", nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_security_manager_register_uri_scheme_as_display_isolated(webkit_web_context_get_security_manager(context),
                                                                  "mem");
  webkit_web_context_register_uri_scheme(context, "mem", onRequest, nullptr, nullptr);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_widget_set_size_request(GTK_WIDGET(view), 800, 600);
  gtk_window_set_resizable(window, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(view, (std::string(kPrefix) + start).c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  g_object_unref(context);
  for (auto& [name, bytes] : files) g_bytes_unref(bytes);
  return 0;
}
