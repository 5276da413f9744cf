// What WebKitGTK needs from the environment to run where the program runs:
// set by the program itself before GTK starts, so that users need not.
#pragma once

namespace vistrel::platform::gtk {

// Call before gtk_init. Leaves every variable the user set alone.
void prepareWebEnvironment();

}  // namespace vistrel::platform::gtk
