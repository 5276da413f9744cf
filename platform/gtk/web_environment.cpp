// Setting the environment WebKitGTK needs before GTK starts.
#include "platform/gtk/web_environment.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace vistrel::platform::gtk {

namespace {

// A GPU render node the program may open.
bool hasRenderNode() {
  DIR* dri = opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (dirent* entry = readdir(dri)) {
    std::string name = entry->d_name;
    if (name.rfind("renderD", 0) == 0 && access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  closedir(dri);
  return found;
}

// What WebKitGTK reads to listen for remote inspectors: the HTTP server
// serves the inspector itself to any browser.
constexpr const char* kInspectorServers[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

}  // namespace

void prepareWebEnvironment(bool inspectorWanted) {
  // The web processes inherit the environment: gone from it before they start.
  if (!inspectorWanted)
    for (const char* name : kInspectorServers) unsetenv(name);
  // Without a GPU, accelerated compositing runs on a software GL and only
  // costs time (measured under Xvfb: the page shows sooner without it).
  if (!hasRenderNode()) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // Nothing else is needed headless, root included: the 4.1 API starts the
  // web process without the bubblewrap sandbox unless asked to, and WebKit
  // runs without a session bus.
}

}  // namespace vistrel::platform::gtk
