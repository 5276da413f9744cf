#include "platform/gtk/web_environment.h"

#include <stdlib.h>
#include <unistd.h>

namespace vistrel::platform::gtk {

void prepareWebEnvironment() {
  // Placeholder: filled in from measurements.
}

}  // namespace vistrel::platform::gtk
