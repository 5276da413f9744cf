// What WebKitGTK needs from the environment to run where the program runs:
// set by the program itself before GTK starts, so that users need not.
#pragma once

namespace vistrel::platform::gtk {

// Call before gtk_init. Leaves every variable the user set alone, apart from
// the engine's inspector servers: those let any local program read and drive
// the pages unasked, so they stay only when `inspectorWanted` (a live run of
// a folder, a WebDriver, which starts the program with one).
void prepareWebEnvironment(bool inspectorWanted);

}  // namespace vistrel::platform::gtk
