// What an application author works with in a live run: the Web Inspector,
// the page's console on stderr (a packed program's warnings and errors
// too), and a watch on the application folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vistrel::platform::gtk {

// True when VISTREL_INSPECTOR=1 asks a packed program for the inspector.
bool inspectorWanted();

// Lets the view open the Web Inspector with F12 or Ctrl+Shift+I (and from
// its context menu).
void enableInspector(GtkWindow* window, WebKitWebView* view);

// Which of the console's messages reach stderr; uncaught errors always do.
enum class ConsoleLines { All, WarningsAndErrors };

// All with VISTREL_CONSOLE=all, else the warnings and errors.
ConsoleLines consoleLinesWanted();

// Writes the page's console messages and uncaught errors to stderr as
// "console: LEVEL file:line: text", for every page the view loads from now on.
void reportConsoleToStderr(WebKitWebView* view, ConsoleLines lines);

// Watches a folder and the folders below it; calls `changed` once things
// have been quiet for a moment after a change (an editor's save is often
// several writes and a rename).
class FolderWatcher {
 public:
  FolderWatcher(const std::string& folder, std::function<void()> changed);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

 private:
  static void onChange(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);
  void watch(GFile* folder);
  void settleThenReport();

  std::function<void()> changed_;
  std::vector<GFileMonitor*> monitors_;
  guint quietSource_ = 0;
};

}  // namespace vistrel::platform::gtk
