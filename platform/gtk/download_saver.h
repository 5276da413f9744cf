// Downloads of the app's pages (<a download>, blob: and mem: URLs, files a
// server sends as attachments) go where the user says in the Save dialog.
#pragma once

#include <webkit2/webkit2.h>

namespace vistrel::platform::gtk {

// From now on every download of the context asks for its place (starting
// in the user's download folder, else home; the suggested name offered,
// replacing a file confirmed), writes nothing when the user cancels, and is
// written beside its target under a temporary name that takes the chosen
// one once complete.
void saveDownloadsThroughDialog(WebKitWebContext* context);
void stopSavingDownloads(WebKitWebContext* context);

}  // namespace vistrel::platform::gtk
