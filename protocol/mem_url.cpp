// Cutting mem: URLs into namespace, table and file.
#include "protocol/mem_url.h"

#include "platform/user_interface.h"
#include "text/codepage.h"

namespace vistrel::protocol {
namespace {

void show(platform::UserInterface& ui, const text::CodePage& codePage, std::string_view utf8Message) {
  ui.showMessage(codePage.utf8ToAnsi(utf8Message));
}

std::string joined(std::string_view a, std::string_view b, std::string_view c) {
  std::string result;
  result.reserve(a.size() + b.size() + c.size());
  result.append(a).append(b).append(c);
  return result;
}

// extractBetween from a start marker that must begin the source: a
// namespace or table padded with blanks must not find its marker again
// further on, in a second URL inside the path.
std::string extractAfterPrefix(std::string_view source, std::string_view prefix, std::string_view endMarker) {
  if (!source.starts_with(prefix)) return {};
  return extractBetween(source, prefix, endMarker);
}

}  // namespace

std::string extractBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker) {
  size_t restStart = 0;
  if (!startMarker.empty()) {
    const size_t at = source.find(startMarker);
    if (at == std::string_view::npos) return {};
    restStart = at + startMarker.size();
  }
  const std::string_view rest = text::trimBlanks(source.substr(restStart));
  if (endMarker.empty()) return std::string(rest);
  const size_t end = rest.find(endMarker);
  if (end == std::string_view::npos) return std::string(rest);
  return std::string(text::trimBlanks(rest.substr(0, end)));
}

std::optional<MemUrl> parseMemUrl(std::string_view url, const text::CodePage& codePage, platform::UserInterface& ui) {
  const std::string lower = codePage.lowerAnsi(url);
  // The host is ours only as the URL's very first part: a user name, a port
  // or another host before it, or our prefix anywhere further on, is not ours.
  if (!lower.starts_with(kMemUrlPrefix)) return std::nullopt;

  MemUrl result;
  std::string prefix;  // everything up to the file part
  if (lower.starts_with(kTableFormPrefix)) {
    result.namespaceName = extractBetween(lower, kTableFormPrefix, "/");
    if (result.namespaceName.empty()) {
      show(ui, codePage, message::kDatabaseNameEmpty);
      return std::nullopt;
    }
    prefix = joined(kTableFormPrefix, result.namespaceName, "/");
    result.table = extractAfterPrefix(lower, prefix, "/");
    if (result.table.empty()) {
      show(ui, codePage, message::kTableNameEmpty);
      return std::nullopt;
    }
    prefix = joined(prefix, result.table, "/");
  } else {
    result.namespaceName = extractBetween(lower, kMemUrlPrefix, "/");
    result.table = kStoredFilesView;
    prefix = joined(kMemUrlPrefix, result.namespaceName, "/");
    if (!lower.starts_with(prefix)) {
      show(ui, codePage, message::kNamespaceMissing);
      return std::nullopt;
    }
  }

  std::string file = extractAfterPrefix(lower, prefix, "");
  if (file.empty()) return std::nullopt;
  if (file.back() == '/') file.pop_back();

  // One left-to-right pass: "///" becomes "//", not "/".
  std::string collapsed;
  collapsed.reserve(file.size());
  for (size_t i = 0; i < file.size(); ++i) {
    collapsed += file[i];
    if (file[i] == '/' && i + 1 < file.size() && file[i + 1] == '/') ++i;
  }
  result.file = std::move(collapsed);
  return result;
}

std::string programFileUrl(std::string_view file) { return joined(kMemUrlPrefix, kProgramNamespace, "/").append(file); }

}  // namespace vistrel::protocol
