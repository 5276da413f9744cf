// Where a navigation of an application page goes: app windows only ever show
// the app's own pages, everything else opens in the user's default handler.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::shell {

// What asked for the navigation.
enum class NavigationSource {
  MainFrame,  // a link, a form or a script moving the window's own page
  SubFrame,   // a frame inside a page
  NewWindow,  // target=_blank, window.open()
};

enum class Destination {
  ThisWindow,      // the engine goes ahead as it would
  NewAppWindow,    // a second window of the program, related to the opener
  DefaultHandler,  // the user's browser, mail program, file manager...
};

// The URL's scheme, lower-cased, or empty when it has none (a relative URL).
std::string urlScheme(std::string_view url);

// mem: pages stay in the app (a new window of it when one is asked for);
// pages the app makes itself (about:, blob:, data:, javascript:) too; frames
// keep the engine's own rules; any other scheme (http, https, mailto, file...)
// goes to the default handler and the app stays where it is.
Destination routeNavigation(std::string_view url, NavigationSource source);

// Whether a page shown at `from` that moves to `to` stays at its own site:
// the same scheme and host (letter case aside), or a page the app makes
// itself (about:, blob:, data:, javascript:).
bool staysAtSite(std::string_view from, std::string_view to);

}  // namespace vistrel::shell
