#include "shell/navigation.h"

#include <algorithm>
#include <array>

namespace vistrel::shell {

namespace {

// Schemes whose pages are made in the app itself rather than fetched.
constexpr std::array<std::string_view, 4> kMadeHere{"about", "blob", "data", "javascript"};

bool isSchemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

bool madeHere(std::string_view scheme) {
  return std::find(kMadeHere.begin(), kMadeHere.end(), scheme) != kMadeHere.end();
}

// "scheme://host/" lower-cased, or empty when the URL has no host ending in a slash.
std::string siteOf(std::string_view url) {
  std::string scheme = urlScheme(url);
  if (scheme.empty() || url.substr(scheme.size(), 3) != "://") return {};
  size_t slash = url.find('/', scheme.size() + 3);
  if (slash == std::string_view::npos) return {};
  std::string site(url.substr(0, slash + 1));
  for (char& c : site) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return site;
}

}  // namespace

std::string urlScheme(std::string_view url) {
  size_t colon = url.find(':');
  // A leading colon, or none at all, means no scheme. Any non-scheme byte before the first colon
  // also gives empty, as in "./a:b".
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
  // Frames are decided before the scheme is read, so even an http frame loads in place.
  if (source == NavigationSource::SubFrame) return Destination::ThisWindow;
  std::string scheme = urlScheme(url);
  // window.open() without a URL: about:blank
  bool appPage = scheme.empty() || scheme == "mem" || madeHere(scheme);
  if (!appPage) return Destination::DefaultHandler;
  return source == NavigationSource::NewWindow ? Destination::NewAppWindow : Destination::ThisWindow;
}

bool staysAtSite(std::string_view from, std::string_view to) {
  // Made-here targets stay even when `from` has no site. Otherwise both sides need a non-empty
  // site, so two hostless URLs never count as the same site.
  if (madeHere(urlScheme(to))) return true;
  std::string site = siteOf(from);
  return !site.empty() && site == siteOf(to);
}

}  // namespace vistrel::shell
