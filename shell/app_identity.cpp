/*
 * Reads an application's identity from the first row of box_config, and finds the icon's bytes in
 * box_files by a file name match that ignores ASCII case. windowClass uses the stored app id only
 * when isApplicationId accepts it, and falls back to the runtime class otherwise. isApplicationId
 * splits the id at dots and tests each element.
 */
#include "shell/app_identity.h"

#include "mkfile/mkfile.h"
#include "shell/cell_text.h"

namespace vistrel::shell {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An element must be non-empty, must not start with a digit, and may hold only ASCII letters,
// digits, "_" and "-": "a1" passes and "1a" fails.
bool isIdElement(std::string_view element) {
  if (element.empty() || isDigit(element[0])) return false;
  for (char c : element)
    if (!isAsciiLetter(c) && !isDigit(c) && c != '_' && c != '-') return false;
  return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// A linear scan where the first matching row wins. An empty name returns empty bytes at once, and
// so does a name that matches no row.
std::string storedFile(mkfile::Storage& datafile, std::string_view name) {
  if (name.empty()) return {};
  mkfile::View files = datafile.view("box_files");
  for (int row = 0; row < files.size(); ++row)
    if (equalsIgnoringAsciiCase(cellText(files, "filename", row), name)) return cellText(files, "data", row);
  return {};
}

}  // namespace

std::string AppIdentity::windowClass() const {
  return isApplicationId(appId) ? appId : std::string(kRuntimeWindowClass);
}

bool isApplicationId(std::string_view id) {
  // Rejecting ids without a dot up front makes a single element such as "app" fail.
  if (id.empty() || id.size() > 255 || id.find('.') == std::string_view::npos) return false;
  for (size_t start = 0;;) {
    size_t dot = id.find('.', start);
    // When no dot is left, dot - start wraps to a huge count, so substr takes the rest: for
    // "org.ex" the elements are "org", then "ex". An empty element, as in "a..b" or "a.", fails.
    if (!isIdElement(id.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

AppIdentity readAppIdentity(mkfile::Storage& mainDatafile) {
  mkfile::View config = mainDatafile.view("box_config");
  AppIdentity identity;
  identity.appId = cellText(config, "appid");
  identity.name = cellText(config, "name");
  identity.version = cellText(config, "version");
  identity.description = cellText(config, "description");
  identity.author = cellText(config, "author");
  identity.iconName = cellText(config, "icon");
  identity.iconBytes = storedFile(mainDatafile, identity.iconName);
  return identity;
}

}  // namespace vistrel::shell
