// The registry of the process's open datafiles, each under its namespace, and its messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mkfile/mkfile.h"

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::text {
class CodePage;
}

namespace vistrel::store {

// Messages of the registry, as UTF-8; shown in the runtime code page.
namespace message {
inline constexpr std::string_view kDatabaseNotFound = "未发现命名为%s的数据库，请指定数据库文件或者检查你的代码...";
inline constexpr std::string_view kEmptyNamespace = "error, empty namespace in opendatabase function";
inline constexpr std::string_view kAssignTitle = "Assign the database file...";
inline constexpr std::string_view kDatabaseFilter = "Database file|*.bdb;*.box|all file|*.*";
inline constexpr std::string_view kDatabaseExtension = "*.bdb";
inline constexpr std::string_view kNotSavedAtEnd = "The changes to datafile %s (namespace %n) could not be saved: ";
}  // namespace message

enum class OpenMode { ReadOnly, ReadWrite };

// The namespace a datafile names for itself in its sys_info view; empty when none.
std::string ownNamespace(mkfile::Storage& storage, const text::CodePage& codePage);

// Whether the pages a datafile serves may call the host: those of the
// datafiles the program carries and of one the user chose for a namespace
// may; those of a datafile a page opened as data (a user's document, a file
// from anywhere) are served, but their calls are refused.
enum class PageTrust { OwnPages, DataOnly };

// The open datafiles of the process, each under a namespace that pages use in
// mem: URLs and table names. Lookups ignore case and take the first match;
// the registry owns every storage, callers borrow one for a call.
class DatabaseRegistry {
 public:
  DatabaseRegistry(platform::UserInterface& ui, const text::CodePage& codePage);
  ~DatabaseRegistry();

  // The storage registered under the namespace; none for an empty namespace.
  mkfile::Storage* findDatabase(std::string_view ns) const;
  // Fills an empty slot from the registry, or else from a file the user picks
  // (opened read-only, its pages the application's own). True when the slot
  // holds a storage afterwards.
  bool resolveDatabase(std::string_view ns, mkfile::Storage*& slot);
  // "namespace.table": resolves the namespace and leaves the table name in `name`.
  bool resolveTableName(std::string& name, mkfile::Storage*& slot);
  // The same from the registry alone: the user is never asked.
  bool findTableName(std::string& name, mkfile::Storage*& slot) const;
  // Opens a datafile under a namespace, replacing (without committing) an
  // entry of the same namespace. A missing file still registers an empty
  // storage; a damaged datafile is reported and registers nothing.
  mkfile::Storage* openDatabase(const std::string& path, std::string_view ns, OpenMode mode,
                                PageTrust trust = PageTrust::DataOnly);
  // Registers the open datafile of `ns` under `alias` as well, with the same
  // trust: both names read and write the same tables. None when `ns` is not
  // registered.
  mkfile::Storage* shareDatabase(std::string_view alias, std::string_view ns);
  // Whether the pages of the datafile registered under the namespace may
  // call the host; false when none is registered.
  bool pagesMayCall(std::string_view ns) const;
  // Registers every datafile appended to the file, the last one first, each
  // under the namespace its sys_info names, its pages the application's own. When the bytes after the
  // program hold a datafile that is damaged, the user is told what is wrong
  // and false is returned.
  bool loadAppendedDatabases(const std::string& path);
  // The total length of the datafiles appended to the file.
  int32_t appendedDataLength(const std::string& path);
  std::string databasePath(const mkfile::Storage* storage) const;
  // Drops the entry of the namespace without committing; false when there is none.
  bool closeDatabase(std::string_view ns);
  // Commits and releases every entry, in registration order. A datafile
  // that cannot be committed is named to the user with the reason; false then.
  bool closeAllDatabases();

 private:
  struct Entry {
    std::string ns;
    std::unique_ptr<mkfile::Storage> storage;
    std::string path;
    PageTrust trust;
  };

  void show(std::string_view utf8Message) const;
  // Registers the storage, replacing (without committing) an entry of the same namespace.
  mkfile::Storage* put(std::string_view ns, std::unique_ptr<mkfile::Storage> storage, const std::string& path,
                       PageTrust trust);
  // Walks the datafiles from the end of the file, registering them when
  // `keep`, and returns their total length. A damaged one is reported and
  // ends the walk (setting *damaged).
  int64_t scanAppended(const std::string& path, bool keep, bool* damaged = nullptr);

  platform::UserInterface& ui_;
  const text::CodePage& codePage_;
  std::vector<Entry> entries_;
};

}  // namespace vistrel::store
