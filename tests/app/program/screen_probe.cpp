// vistrel-screen-probe: what the X screen shows, for the end-to-end tests.
//   colour R G B     the number of screen pixels of that colour (within 8 per channel)
//   windows          one line per mapped top-level window: WIDTHxHEIGHT TITLE
//   close TITLE      asks each mapped top-level window of that title to close,
//                    as a window manager's close button would; prints how many
//   resize TITLE W H resizes each mapped top-level window of that title, as a
//                    user dragging its border would; prints how many
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A snapshot of one viewable, titled child of the root window, taken when topLevels runs.
struct TopLevel {
  Window id;
  int width, height;
  std::string title;
};

// Reads _NET_WM_NAME as UTF8_STRING, asking for at most 1024 32-bit units. For 8-bit data, count
// is the byte length. It returns an empty string when the property is missing or has another type.
std::string windowTitle(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Lists the root's direct children in the order XQueryTree gives them, keeping only viewable ones
// whose title is not empty.
std::vector<TopLevel> topLevels(Display* display) {
  std::vector<TopLevel> found;
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  // XQueryTree overwrites root with the root it reports. If the query fails, the list is empty.
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    std::string title = windowTitle(display, children[i]);
    if (title.empty()) continue;  // helper windows of the toolkit
    found.push_back({children[i], a.width, a.height, title});
  }
  if (children) XFree(children);
  return found;
}

// Grabs the whole root window as one image and returns -1 if that fails.
long countColour(Display* display, int r, int g, int b) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes a;
  XGetWindowAttributes(display, root, &a);
  XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return -1;
  long matches = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      // Masks each channel and shifts it down by the mask's trailing zero count. With red_mask
      // 0xff0000 the shift is 16, so pixel 0x12ab34 gives pr 0x12 (18).
      int pr = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
      int pg = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
      int pb = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      // The test is inclusive, so R=200 matches 192 through 208 on that channel.
      if (std::abs(pr - r) <= 8 && std::abs(pg - g) <= 8 && std::abs(pb - b) <= 8) ++matches;
    }
  XDestroyImage(image);
  return matches;
}

// Sends the ICCCM WM_PROTOCOLS client message with WM_DELETE_WINDOW in l[0] and a timestamp in
// l[1]. The count is of messages sent, not of windows that actually closed.
int closeWindows(Display* display, const std::string& title) {
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int closed = 0;
  for (const TopLevel& w : topLevels(display)) {
    if (w.title != title) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w.id;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w.id, False, NoEventMask, &event);
    ++closed;
  }
  // Pushes the queued events to the server now, rather than whenever the buffer fills.
  XFlush(display);
  return closed;
}

int resizeWindows(Display* display, const std::string& title, int width, int height) {
  int resized = 0;
  for (const TopLevel& w : topLevels(display)) {
    if (w.title != title) continue;
    // Resizes the client window directly; the count is of requests sent.
    XResizeWindow(display, w.id, width, height);
    ++resized;
  }
  XFlush(display);
  return resized;
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "vistrel-screen-probe: no X display\n");
    return 2;
  }
  int status = 0;
  // With no arguments the command is empty and falls through to the usage message.
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "colour" && argc == 5) {
    // atoi turns a non-numeric argument into 0.
    std::printf("%ld\n", countColour(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])));
  } else if (command == "windows" && argc == 2) {
    for (const TopLevel& w : topLevels(display)) std::printf("%dx%d %s\n", w.width, w.height, w.title.c_str());
  } else if (command == "close" && argc == 3) {
    std::printf("%d\n", closeWindows(display, argv[2]));
  } else if (command == "resize" && argc == 5) {
    std::printf("%d\n", resizeWindows(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4])));
  } else {
    std::fprintf(stderr, "usage: vistrel-screen-probe colour R G B | windows | close TITLE | resize TITLE W H\n");
    status = 2;
  }
  XCloseDisplay(display);
  return status;
}
