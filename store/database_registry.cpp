// The registry of open datafiles: opening, finding by namespace, appended datafiles, committing.
#include "store/database_registry.h"

#include "platform/user_interface.h"
#include "store/program_image.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace vistrel::store {

// findRowByText locates the sys_info row whose name matches "namespace" through the code page;
// with no such row the result is empty.
std::string ownNamespace(mkfile::Storage& storage, const text::CodePage& codePage) {
  mkfile::View info = storage.view("sys_info");
  int row = findRowByText(info, "name", "namespace", codePage);
  return row < 0 ? std::string() : readTextAt(info, "value", row);
}

DatabaseRegistry::DatabaseRegistry(platform::UserInterface& ui, const text::CodePage& codePage)
    : ui_(ui), codePage_(codePage) {}

DatabaseRegistry::~DatabaseRegistry() = default;

// Messages stay UTF-8 until they are converted to the runtime code page just before display.
void DatabaseRegistry::show(std::string_view utf8Message) const { ui_.showMessage(codePage_.utf8ToAnsi(utf8Message)); }

// Returns the first match in registration order. put keeps one entry per namespace, but
// scanAppended pushes entries directly, so duplicates can exist and the earliest wins.
mkfile::Storage* DatabaseRegistry::findDatabase(std::string_view ns) const {
  if (ns.empty()) return nullptr;
  for (const Entry& e : entries_)
    if (codePage_.equalsIgnoreCaseAnsi(e.ns, ns)) return e.storage.get();
  return nullptr;
}

bool DatabaseRegistry::resolveDatabase(std::string_view ns, mkfile::Storage*& slot) {
  // A filled slot is kept as it is, so a caller can hold one storage across calls.
  if (slot) return true;
  slot = findDatabase(ns);
  if (slot) return true;
  std::string text = codePage_.utf8ToAnsi(message::kDatabaseNotFound);
  // The message's "%s" becomes the namespace.
  text.replace(text.find("%s"), 2, ns);
  ui_.showMessage(text);
  std::string path = ui_.askOpenFileName(message::kAssignTitle, message::kDatabaseFilter, message::kDatabaseExtension);
  // A cancelled dialog leaves the slot null, which gives false.
  if (!path.empty()) slot = openDatabase(path, ns, OpenMode::ReadOnly, PageTrust::OwnPages);
  return slot != nullptr;
}

namespace {

// Cuts the namespace off "namespace.table", leaving the table name.
std::string takeNamespace(std::string& name) {
  std::string ns;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    // "ns . tbl" gives the namespace "ns" and the name "tbl". Without a dot the namespace is empty
    // and the name is left untouched, so the lookup finds nothing.
    ns = text::trimBlanks(std::string_view(name).substr(0, dot));
    name = std::string(text::trimBlanks(std::string_view(name).substr(dot + 1)));
  }
  return ns;
}

}  // namespace

bool DatabaseRegistry::resolveTableName(std::string& name, mkfile::Storage*& slot) {
  std::string ns = takeNamespace(name);
  // Cleared first, so resolveDatabase cannot keep a storage from an earlier call.
  slot = nullptr;
  return resolveDatabase(ns, slot);
}

bool DatabaseRegistry::findTableName(std::string& name, mkfile::Storage*& slot) const {
  slot = findDatabase(takeNamespace(name));
  return slot != nullptr;
}

bool DatabaseRegistry::pagesMayCall(std::string_view ns) const {
  if (ns.empty()) return false;
  for (const Entry& e : entries_)
    if (codePage_.equalsIgnoreCaseAnsi(e.ns, ns)) return e.trust == PageTrust::OwnPages;
  return false;
}

mkfile::Storage* DatabaseRegistry::openDatabase(const std::string& path, std::string_view ns, OpenMode mode,
                                                PageTrust trust) {
  // Checked before the file is touched, so an empty namespace opens nothing.
  if (ns.empty()) {
    show(message::kEmptyNamespace);
    return nullptr;
  }
  std::unique_ptr<mkfile::Storage> storage;
  try {
    storage = std::make_unique<mkfile::Storage>(
        mkfile::Storage::open(path, mode == OpenMode::ReadWrite ? mkfile::Mode::ReadWrite : mkfile::Mode::ReadOnly));
  } catch (const mkfile::Error& e) {
    // Registering an empty storage here would let a later commit bury the
    // damaged datafile under a new one; refuse it and say why.
    ui_.showMessage(path + ": " + e.what());
    return nullptr;
  }
  return put(ns, std::move(storage), path, trust);
}

mkfile::Storage* DatabaseRegistry::shareDatabase(std::string_view alias, std::string_view ns) {
  mkfile::Storage* shared = findDatabase(ns);
  if (!shared || alias.empty()) return nullptr;
  // A copy of a storage works on the same open datafile, not on a second view of its bytes.
  PageTrust trust = pagesMayCall(ns) ? PageTrust::OwnPages : PageTrust::DataOnly;
  // The alias takes the original's path and trust and gets a copy of its storage.
  return put(alias, std::make_unique<mkfile::Storage>(*shared), databasePath(shared), trust);
}

mkfile::Storage* DatabaseRegistry::put(std::string_view ns, std::unique_ptr<mkfile::Storage> storage,
                                       const std::string& path, PageTrust trust) {
  // Only the first match is erased, and its storage is destroyed without a commit.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (codePage_.equalsIgnoreCaseAnsi(it->ns, ns)) {
      entries_.erase(it);
      break;
    }
  }
  entries_.push_back({std::string(ns), std::move(storage), path, trust});
  return entries_.back().storage.get();
}

int64_t DatabaseRegistry::scanAppended(const std::string& path, bool keep, bool* damaged) {
  // tail counts the bytes already walked from the file's end. With appended datafiles of 300 and
  // then 200 bytes, tail 0 opens the 200-byte one and tail 200 opens the 300-byte one. At tail 500
  // the walk finds none and returns 500.
  int64_t tail = 0;
  for (;;) {
    std::unique_ptr<mkfile::Storage> storage;
    try {
      storage = std::make_unique<mkfile::Storage>(mkfile::Storage::open(path, mkfile::Mode::ReadOnly, tail));
    } catch (const mkfile::Error& e) {
      ui_.showMessage(path + ": " + e.what());
      if (damaged) *damaged = true;
      return tail;
    }
    // A storage with no views ends the chain.
    if (storage->viewCount() == 0) return tail;
    int64_t length = storage->length();
    if (keep) {
      std::string ns = ownNamespace(*storage, codePage_);
      // This bypasses put, so appended datafiles naming the same namespace all stay registered.
      entries_.push_back({std::move(ns), std::move(storage), path, PageTrust::OwnPages});
    }
    tail += length;
  }
}

bool DatabaseRegistry::loadAppendedDatabases(const std::string& path) {
  bool damaged = false;
  int64_t tail = scanAppended(path, true, &damaged);
  // scanAppended has already told the user.
  if (damaged) return false;
  // A non-empty result from appendedDamage for the bytes before the walked tail counts as damage.
  std::string damage = appendedDamage(path, tail);
  if (damage.empty()) return true;
  ui_.showMessage(path + ": damaged datafile: " + damage);
  return false;
}

int32_t DatabaseRegistry::appendedDataLength(const std::string& path) {
  // Walks without registering; the 64-bit total is narrowed to 32 bits.
  return static_cast<int32_t>(scanAppended(path, false));
}

std::string DatabaseRegistry::databasePath(const mkfile::Storage* storage) const {
  for (const Entry& e : entries_)
    if (e.storage.get() == storage) return e.path;
  return {};
}

bool DatabaseRegistry::closeDatabase(std::string_view ns) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // An empty namespace never matches, so it closes nothing.
    if (!ns.empty() && codePage_.equalsIgnoreCaseAnsi(it->ns, ns)) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool DatabaseRegistry::closeAllDatabases() {
  bool allSaved = true;
  for (Entry& e : entries_) {
    // Read-only storages are skipped. A failed commit is caught both as a false return (with
    // commitFailure's text) and as an exception.
    if (!e.storage->isWritable()) continue;
    std::string reason;
    try {
      if (!e.storage->commit()) reason = e.storage->commitFailure();
    } catch (const mkfile::Error& error) {
      reason = error.what();
    }
    if (reason.empty()) continue;
    allSaved = false;
    std::string text = codePage_.utf8ToAnsi(message::kNotSavedAtEnd);
    text.replace(text.find("%s"), 2, e.path);
    // "%s" becomes the path and "%n" the namespace, and the reason is appended after them.
    text.replace(text.find("%n"), 2, e.ns);
    ui_.showMessage(text + reason);
  }
  // Every entry is released whether or not it was saved, so uncommitted changes are gone after the
  // message.
  entries_.clear();
  return allSaved;
}

}  // namespace vistrel::store
