// The browser rules: which pages are the application's, which links are sounds.
#include "platform/gtk/browser_rules.h"

namespace vistrel::platform::gtk {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = lower(c);
  return result;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

}  // namespace

bool isAppPageUrl(std::string_view url) { return startsWithNoCase(url, std::string(kMemOrigin) + "/"); }

std::string fileExtension(std::string_view path) {
  size_t last = path.find_last_of(".\\:");
  if (last == std::string_view::npos || path[last] != '.') return {};
  return std::string(path.substr(last));
}

bool isAudioLink(std::string_view url) {
  std::string ext = lowered(fileExtension(url));
  return ext == ".mp3" || ext == ".wma";
}

}  // namespace vistrel::platform::gtk
