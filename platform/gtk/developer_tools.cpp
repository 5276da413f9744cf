// The live run's tools: inspector keys, the console on stderr, the folder watch.
#include "platform/gtk/developer_tools.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vistrel::platform::gtk {

namespace {

// Must match both the name the script looks up under webkit.messageHandlers and the detail of the
// "script-message-received::vistrelConsole" signal; if they differ, the script finds no handler
// and wraps nothing.
constexpr const char* kConsoleHandler = "vistrelConsole";
// How long a folder stays quiet before a change counts.
constexpr guint kQuietMilliseconds = 200;

// Wraps the console's levels (the list that takes @LEVELS@'s place) and
// reports uncaught errors to the host. The caller's place comes from the
// stack: "function@url:line:column", the first frame outside this script.
// Levels not wrapped cost the page nothing.
constexpr const char* kConsoleScript = R"JS((function () {
  var handler = window.webkit && webkit.messageHandlers && webkit.messageHandlers.vistrelConsole;
  if (!handler) return;
  function post(level, file, line, text) {
    try { handler.postMessage({level: level, file: String(file || ''), line: line || 0, text: text}); } catch (e) {}
  }
  function caller() {
    var frames = String(new Error().stack || '').split('\n');
    var m = /^(?:.*@)?(.+):(\d+):\d+$/.exec(frames[2] || '');
    return m ? [m[1], +m[2]] : ['', 0];
  }
  function show(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    try { var json = JSON.stringify(value); return json === undefined ? String(value) : json; } catch (e) { return String(value); }
  }
  @LEVELS@.forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      var where = caller();
      post(level, where[0], where[1], Array.prototype.map.call(arguments, show).join(' '));
      return original.apply(console, arguments);
    };
  });
  window.addEventListener('error', function (e) {
    post('error', e.filename, e.lineno, 'Uncaught ' + (e.error instanceof Error ? String(e.error) : e.message));
  });
  window.addEventListener('unhandledrejection', function (e) {
    post('error', '', 0, 'Unhandled rejection: ' + show(e.reason));
  });
})();)JS";

std::string consoleScript(ConsoleLines lines) {
  std::string script = kConsoleScript;
  const char* levels = lines == ConsoleLines::All ? "['log', 'info', 'warn', 'error', 'debug']" : "['warn', 'error']";
  // The template holds @LEVELS@ once and 8 is that marker's length, so only the marker becomes a
  // JavaScript array literal: five levels for All, warn and error otherwise.
  script.replace(script.find("@LEVELS@"), 8, levels);
  return script;
}

// Reads one property of the posted object through JavaScriptCore's own conversion, so the numeric
// line arrives as text such as "12"; a null string becomes empty.
std::string memberText(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  char* text = jsc_value_to_string(value);
  std::string result = text ? text : "";
  g_free(text);
  g_object_unref(value);
  return result;
}

// Any page writes what it likes here, a document's too: each line break
// it sends starts an indented line, so none of its lines passes for one of
// the program's.
std::string withIndentedBreaks(std::string text) {
  // Carriage returns go first, so a page cannot use one to return to the start of a terminal line
  // and write over the prefix.
  std::erase(text, '\r');
  // The next search starts at at + 1, on the inserted spaces rather than the same break, so the
  // loop ends: "a\nb\nc" becomes "a\n  b\n  c".
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) text.insert(at + 1, "  ");
  return text;
}

void onConsoleMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(message)) return;
  std::string level = memberText(message, "level");
  // The level is upper-cased byte by byte, so a line reads like "console: WARN app.js:12: text".
  for (char& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string line = "console: " + level + " " + memberText(message, "file") + ":" + memberText(message, "line") +
                     ": " + memberText(message, "text");
  std::fprintf(stderr, "%s\n", withIndentedBreaks(std::move(line)).c_str());
  std::fflush(stderr);
}

gboolean onInspectorKey(GtkWidget*, GdkEventKey* event, gpointer view) {
  // Only the default modifiers are compared, so Caps Lock or Num Lock does not stop Ctrl+Shift+I;
  // both letter cases are accepted because Shift usually gives GDK_KEY_I. F12 matches with any
  // modifiers.
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  bool ctrlShiftI =
      mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && (event->keyval == GDK_KEY_I || event->keyval == GDK_KEY_i);
  if (event->keyval != GDK_KEY_F12 && !ctrlShiftI) return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(view)));
  // TRUE ends the event here, so the page never receives the key; FALSE leaves it to the other
  // handlers.
  return TRUE;
}

}  // namespace

bool inspectorWanted() {
  const char* wanted = std::getenv("VISTREL_INSPECTOR");
  // Only the exact value "1" turns it on; "true", "yes" or an empty value do not.
  return wanted && std::strcmp(wanted, "1") == 0;
}

void enableInspector(GtkWindow* window, WebKitWebView* view) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  // Before the page sees the keys: the window's handlers run ahead of its focus widget.
  g_signal_connect(window, "key-press-event", G_CALLBACK(onInspectorKey), view);
}

ConsoleLines consoleLinesWanted() {
  const char* wanted = std::getenv("VISTREL_CONSOLE");
  // Only the exact value "all"; unset or any other value gives WarningsAndErrors.
  return wanted && std::strcmp(wanted, "all") == 0 ? ConsoleLines::All : ConsoleLines::WarningsAndErrors;
}

void reportConsoleToStderr(WebKitWebView* view, ConsoleLines lines) {
  WebKitUserContentManager* pages = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(pages, "script-message-received::vistrelConsole", G_CALLBACK(onConsoleMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler(pages, kConsoleHandler);
  // The script goes into every frame at document start, ahead of the page's own scripts, so their
  // first console calls are already wrapped; pages loaded before this call are not.
  WebKitUserScript* script = webkit_user_script_new(consoleScript(lines).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(pages, script);
  webkit_user_script_unref(script);
}

FolderWatcher::FolderWatcher(const std::string& folder, std::function<void()> changed) : changed_(std::move(changed)) {
  GFile* root = g_file_new_for_path(folder.c_str());
  watch(root);
  g_object_unref(root);
}

FolderWatcher::~FolderWatcher() {
  // The pending quiet timer is removed first so its callback cannot reach a destroyed watcher;
  // handlers are disconnected before each monitor is cancelled so no late "changed" arrives
  // either.
  if (quietSource_) g_source_remove(quietSource_);
  for (GFileMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
}

// A folder monitor sees its own entries only: every folder below gets one too.
void FolderWatcher::watch(GFile* folder) {
  // WATCH_MOVES reports a rename as a move rather than a delete and a create. A folder that cannot
  // be monitored is skipped with everything below it, unreported.
  GFileMonitor* monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (!monitor) return;
  g_signal_connect(monitor, "changed", G_CALLBACK(onChange), this);
  monitors_.push_back(monitor);
  // Symbolic links are not followed, so a link to a folder is never descended and a link back up
  // cannot recurse forever.
  GFileEnumerator* entries = g_file_enumerate_children(folder, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                       G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  if (!entries) return;
  while (GFileInfo* info = g_file_enumerator_next_file(entries, nullptr, nullptr)) {
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY) {
      GFile* child = g_file_get_child(folder, g_file_info_get_name(info));
      watch(child);
      g_object_unref(child);
    }
    g_object_unref(info);
  }
  g_object_unref(entries);
}

void FolderWatcher::onChange(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self) {
  auto* watcher = static_cast<FolderWatcher*>(self);
  if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN) {
    // A folder created or moved in is watched at once, with its own subfolders, so later changes
    // inside it count too.
    if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) == G_FILE_TYPE_DIRECTORY)
      watcher->watch(file);
  }
  // Attribute-only events, such as a changed time stamp or permission, do not count as a change.
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
  watcher->settleThenReport();
}

void FolderWatcher::settleThenReport() {
  // Each change restarts the wait: changes at 0, 50 and 120 ms give one call of changed_ about 320
  // ms in.
  if (quietSource_) g_source_remove(quietSource_);
  quietSource_ = g_timeout_add(
      kQuietMilliseconds,
      [](gpointer self) -> gboolean {
        auto* watcher = static_cast<FolderWatcher*>(self);
        // Cleared before changed_ runs, so a change it causes schedules a fresh timer and the
        // destructor never removes a source that has already ended.
        watcher->quietSource_ = 0;
        watcher->changed_();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace vistrel::platform::gtk
