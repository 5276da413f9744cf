// The window an application asks for in its main datafile: optional columns
// of box_config. A datafile without them gets the fixed 800 x 600 window.
#pragma once

#include <string>

namespace mkfile {
class View;
}

namespace vistrel::shell {

struct WindowOptions {
  int width = 800;  // the window without the frame the window manager adds
  int height = 600;
  bool resizable = false;
  int minWidth = 0;  // 0: no lower bound of its own
  int minHeight = 0;
  std::string title;  // runtime code page; empty: the program's caption
  // The caption follows the title of the page the window shows, as a
  // browser's tab does; otherwise only a script changes it.
  bool titleFromPage = false;
};

// Sizes the options clamp to: no app gets a window too small to close or
// larger than any screen.
inline constexpr int kSmallestSide = 100;
inline constexpr int kLargestSide = 16384;

// Reads width, height, resizable, minwidth, minheight, title and
// titlefrompage from the first row of box_config, whichever of them it has.
// Numbers (and the two switches) may be stored as integer columns or as
// text; a missing, empty or unreadable value keeps the default, a size out
// of range is clamped.
WindowOptions readWindowOptions(const mkfile::View& boxConfig);

}  // namespace vistrel::shell
