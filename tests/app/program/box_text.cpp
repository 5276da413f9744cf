// vistrel-box-text: the text of the message boxes on the screen, as a screen
// reader reads it (AT-SPI), for the end-to-end tests.
//   vistrel-box-text    one line per shown box: TITLE<tab>TEXT (lines joined by a space)
// The programs must share an accessibility bus with it: run both on the same
// session bus.
#include <atspi/atspi.h>

#include <cstdio>
#include <string>

namespace {

std::string nameOf(AtspiAccessible* object) {
  gchar* name = atspi_accessible_get_name(object, nullptr);
  std::string result = name ? name : "";
  g_free(name);
  return result;
}

bool isShowing(AtspiAccessible* object) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states) g_object_unref(states);
  return showing;
}

// The shown labels below `object`, in order, joined by a space.
void collectLabels(AtspiAccessible* object, std::string& text) {
  int count = atspi_accessible_get_child_count(object, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (!child) continue;
    if (atspi_accessible_get_role(child, nullptr) == ATSPI_ROLE_LABEL) {
      std::string label = nameOf(child);
      if (!label.empty() && isShowing(child)) text += (text.empty() ? "" : " ") + label;
    } else {
      collectLabels(child, text);
    }
    g_object_unref(child);
  }
}

}  // namespace

int main() {
  if (atspi_init() > 1) {
    std::fprintf(stderr, "vistrel-box-text: no accessibility bus\n");
    return 2;
  }
  // Boxes are top-level windows of their program: the pages' own trees below
  // the other windows are not walked.
  AtspiAccessible* desktop = atspi_get_desktop(0);
  int programs = atspi_accessible_get_child_count(desktop, nullptr);
  for (int p = 0; p < programs; ++p) {
    AtspiAccessible* program = atspi_accessible_get_child_at_index(desktop, p, nullptr);
    if (!program) continue;
    int windows = atspi_accessible_get_child_count(program, nullptr);
    for (int w = 0; w < windows; ++w) {
      AtspiAccessible* window = atspi_accessible_get_child_at_index(program, w, nullptr);
      if (!window) continue;
      if (atspi_accessible_get_role(window, nullptr) == ATSPI_ROLE_ALERT && isShowing(window)) {
        std::string text;
        collectLabels(window, text);
        std::printf("%s\t%s\n", nameOf(window).c_str(), text.c_str());
      }
      g_object_unref(window);
    }
    g_object_unref(program);
  }
  g_object_unref(desktop);
  return 0;
}
