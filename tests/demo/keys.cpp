// vistrel-demo-keys: answers a dialog on the X display from the keyboard, as
// a user would, for the demo's end-to-end test.
//   vistrel-demo-keys STEP...
// runs each STEP on the window that has the keyboard focus (a modal dialog
// takes it when it appears): "text:..." types the text (printable ASCII), any
// other step is a key, with "ctrl+" or "shift+" in front as needed
// ("Return", "ctrl+a").
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// False when the keyboard has no key for the symbol.
bool pressKey(Display* display, KeySym symbol, bool ctrl, bool shift) {
  KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) return false;
  // A symbol on the key's second level (such as ':' or 'A') needs shift.
  shift =
      shift || (XkbKeycodeToKeysym(display, code, 0, 0) != symbol && XkbKeycodeToKeysym(display, code, 0, 1) == symbol);
  KeyCode ctrlCode = XKeysymToKeycode(display, XK_Control_L), shiftCode = XKeysymToKeycode(display, XK_Shift_L);
  if (ctrl) XTestFakeKeyEvent(display, ctrlCode, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
  if (ctrl) XTestFakeKeyEvent(display, ctrlCode, False, CurrentTime);
  XSync(display, False);
  usleep(15000);  // lets the toolkit handle each key before the next, as typing would
  return true;
}

bool runStep(Display* display, std::string step) {
  if (step.rfind("text:", 0) == 0) {
    for (unsigned char c : step.substr(5)) {
      // Printable ASCII keysyms are the characters' codes.
      if (c < 0x20 || c > 0x7e || !pressKey(display, c, false, false)) return false;
    }
    return true;
  }
  bool ctrl = false, shift = false;
  for (;;) {
    if (step.rfind("ctrl+", 0) == 0)
      ctrl = true, step.erase(0, 5);
    else if (step.rfind("shift+", 0) == 0)
      shift = true, step.erase(0, 6);
    else
      break;
  }
  KeySym symbol = XStringToKeysym(step.c_str());
  return symbol != NoSymbol && pressKey(display, symbol, ctrl, shift);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vistrel-demo-keys STEP...   (STEP: text:TEXT or a key such as Return, ctrl+a)\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "vistrel-demo-keys: no X display\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc && status == 0; ++i)
    if (!runStep(display, argv[i])) {
      std::fprintf(stderr, "vistrel-demo-keys: cannot type \"%s\"\n", argv[i]);
      status = 2;
    }
  XCloseDisplay(display);
  return status;
}
