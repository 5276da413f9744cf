// The browser rules: which pages are the application's, which links are sounds.
#include "platform/gtk/browser_rules.h"

#include "text/codepage.h"

namespace vistrel::platform::gtk {

namespace {

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = text::lowerAscii(c);
  return result;
}

}  // namespace

bool isAppPageUrl(std::string_view url) { return text::startsWithNoCase(url, std::string(kMemOrigin) + "/"); }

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
