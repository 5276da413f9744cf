/*
 * Names the per-application folder for website data, and can move a legacy folder into place. The
 * name comes from the first non-blank of app id, namespace and program file name, escaped byte by
 * byte. A name that is too long is cut and gets an FNV-1a hash of the whole. The datafile overload
 * first reads the app id and namespace, then calls the string overload. adoptOldDataFolder renames
 * only when the new folder is absent and the old folder shows engine data.
 */
#include "shell/storage_identity.h"

#include <array>
#include <cstdint>
#include <system_error>

#include "mkfile/mkfile.h"
#include "shell/cell_text.h"
#include "text/codepage.h"

namespace vistrel::shell {

namespace {

// File systems take 255 bytes in a name; this leaves room for the hash.
constexpr size_t kMaxName = 200;

// A dot is kept only after the first byte, so an escaped name is never ".", ".." or hidden.
bool keeps(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         (c == '.' && !first);
}

std::string escaped(std::string_view name) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string safe;
  for (size_t i = 0; i < name.size(); ++i) {
    // Unsigned, so a byte such as 0xE4 splits into nibbles E and 4 and gives "%E4". "%" itself is
    // never kept and becomes "%25", which keeps the escaping one-to-one.
    auto byte = static_cast<unsigned char>(name[i]);
    if (keeps(name[i], i == 0)) {
      safe += name[i];
    } else {
      safe += '%';
      safe += kHex[byte >> 4];
      safe += kHex[byte & 15];
    }
  }
  return safe;
}

std::string hashText(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  static const char* const kHex = "0123456789abcdef";
  std::string hex(16, '0');
  // Fills the string from the end, giving 16 lower-case hex digits, most significant first.
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = kHex[hash & 15];
  return hex;
}

// What the engine keeps in a data or cache folder of its own.
constexpr std::array<std::string_view, 6> kEngineFolders{"localstorage", "storage",     "databases",
                                                         "indexeddb",    "WebKitCache", "CacheStorage"};

bool holdsEngineData(const std::filesystem::path& folder) {
  std::error_code error;
  // A failing is_directory counts as absent.
  for (std::string_view name : kEngineFolders)
    if (std::filesystem::is_directory(folder / name, error)) return true;
  return false;
}

}  // namespace

std::string storageFolderName(std::string_view appId, std::string_view ns, std::string_view programFileName) {
  std::string_view name = text::trimBlanks(appId);
  if (name.empty()) name = text::trimBlanks(ns);
  // The program file name is used untrimmed.
  if (name.empty()) name = programFileName;
  std::string safe = escaped(name);
  // A name of 201 bytes or more becomes 200 bytes, "-" and 16 hex digits, 217 in all. The hash
  // covers the whole escaped name, so names that differ only past byte 200 still differ.
  if (safe.size() > kMaxName) safe = safe.substr(0, kMaxName) + "-" + hashText(safe);
  return safe;
}

std::string storageFolderName(mkfile::Storage& mainDatafile, std::string_view programFileName,
                              const text::CodePage& codePage) {
  std::string appId = cellText(mainDatafile.view("box_config"), "appid");
  // The namespace row as the registry finds it: its name regardless of case.
  mkfile::View info = mainDatafile.view("sys_info");
  std::string ns;
  // Takes the first row whose name matches "namespace" and has a non-empty value; a matching row
  // with an empty value lets the scan go on.
  if (info.propertyIndex("name") >= 0)
    for (int row = 0; row < info.size() && ns.empty(); ++row)
      if (codePage.equalsIgnoreCaseAnsi(info.getString(row, "name"), "namespace")) ns = cellText(info, "value", row);
  return storageFolderName(appId, ns, programFileName);
}

bool adoptOldDataFolder(const std::filesystem::path& base, std::string_view programFileName,
                        std::string_view folderName) {
  namespace fs = std::filesystem;
  // The program called like the parent folder has its old data there.
  if (programFileName.empty() || programFileName == kDataParentFolder ||
      programFileName.find('/') != std::string_view::npos)
    return false;
  fs::path old = base / programFileName;
  fs::path now = base / kDataParentFolder / folderName;
  std::error_code error;
  // An existing new folder always wins, so old data never overwrites it.
  if (fs::exists(now, error) || !holdsEngineData(old)) return false;
  fs::create_directories(now.parent_path(), error);
  // create_directories' result is not checked. rename resets `error` on success, so the return
  // value reflects only the rename.
  fs::rename(old, now, error);
  return !error;
}

}  // namespace vistrel::shell
