#include "shell/navigation.h"

#include <array>

namespace vistrel::shell {

namespace {

// Schemes whose pages are made by the app itself rather than fetched.
constexpr std::array<std::string_view, 5> kAppSchemes{"mem", "about", "blob", "data", "javascript"};

bool isSchemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

}  // namespace

std::string urlScheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!isSchemeChar(c, i == 0)) return {};
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
}

Destination routeNavigation(std::string_view url, NavigationSource source) {
  if (source == NavigationSource::SubFrame) return Destination::ThisWindow;
  std::string scheme = urlScheme(url);
  bool appPage = scheme.empty();  // window.open() without a URL: about:blank
  for (std::string_view own : kAppSchemes) appPage = appPage || scheme == own;
  if (!appPage) return Destination::DefaultHandler;
  return source == NavigationSource::NewWindow ? Destination::NewAppWindow : Destination::ThisWindow;
}

}  // namespace vistrel::shell
