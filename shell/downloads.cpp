/*
 * Pure string work with no file system access: it cleans a suggested name into one file name and
 * builds the hidden ".part" path beside a target.
 */
#include "shell/downloads.h"

namespace vistrel::shell {

std::string saveNameFor(std::string_view suggested) {
  size_t slash = suggested.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  std::string name;
  for (char c : base)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) name += c;
  // Dropping leading dots and spaces keeps a name from turning hidden or into ".."; for example
  // "..a b " becomes "a b".
  size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "download" : name;
}

std::string partialDownloadPath(std::string_view target) {
  // Only "/" splits here, so "name" gives ".name.part" with no folder.
  size_t slash = target.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
  std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  return std::string(folder) + "." + std::string(name) + ".part";
}

}  // namespace vistrel::shell
