// The script calls that open, save and close datafiles and store disk files in them.
#include "script/database_calls.h"

#include <new>
#include <stdexcept>

#include "platform/user_interface.h"
#include "script/request.h"
#include "store/database_registry.h"
#include "store/store_file.h"
#include "text/codepage.h"

namespace vistrel::script {

namespace {

// Callers read an empty answer as no file chosen.
std::string askForFile(const Json::Value& request, const ScriptContext& context) {
  return context.ui.askOpenFileName(memberText(request, "dlgTitle"), memberText(request, "fileFilter"),
                                    memberText(request, "fileDefaultExt"));
}

}  // namespace

// For example "C:\data\Logo.PNG" is cut after its last "\" and gives "logo.png"; a path with none
// of the three separators is lower-cased whole.
std::string storedFileName(std::string_view path, const text::CodePage& codePage) {
  size_t cut = path.find_last_of("/\\:");
  return codePage.lowerAnsi(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Both ways open the datafile read-write with pages that may not call the host; a named file
// answers kOk, a chosen one answers its path, and cancelling answers kFalse.
std::string dataLoaddb(const Json::Value& request, const ScriptContext& context) {
  std::string filename = memberText(request, "filename");
  std::string ns = memberText(request, "dbNameSpace");
  if (!filename.empty()) {
    // Opened as data: its pages are served, but may not call the host.
    context.registry.openDatabase(filename, ns, store::OpenMode::ReadWrite, store::PageTrust::DataOnly);
    return std::string(answer::kOk);
  }
  std::string chosen = askForFile(request, context);
  if (chosen.empty()) return std::string(answer::kFalse);
  context.registry.openDatabase(chosen, ns, store::OpenMode::ReadWrite, store::PageTrust::DataOnly);
  return chosen;
}

std::string dataClosedb(const Json::Value& request, const ScriptContext& context) {
  // The member is "dbnamespace", all lower case, where dataLoaddb reads "dbNameSpace".
  std::string ns = memberText(request, "dbnamespace");
  return std::string(context.registry.closeDatabase(ns) ? answer::kOk : answer::kFalse);
}

// An unknown namespace answers kFalse.
std::string dataSavedb(const Json::Value& request, const ScriptContext& context) {
  std::string ns = memberText(request, "dbnamespace");
  mkfile::Storage* database = context.registry.findDatabase(ns);
  if (!database) return std::string(answer::kFalse);
  if (!database->isWritable()) return std::string(answer::kOk);  // a read-only database has nothing to write
  std::string reason;
  // A false commit and a thrown mkfile::Error both end in one RequestError, which
  // processPostedData answers as "Error: " and its text.
  try {
    if (database->commit()) return std::string(answer::kOk);
    reason = database->commitFailure();
  } catch (const mkfile::Error& e) {
    reason = e.what();
  }
  // The changes stay in memory, so a later save can still write them.
  throw RequestError("cannot save " + ns + ": " + reason);
}

// Answers the name the file was stored under, or kFail when no path was given or chosen or no
// database fits the namespace.
std::string dataAddfile(const Json::Value& request, const ScriptContext& context) {
  std::string path = memberText(request, "filename");
  std::string ns = memberText(request, "dbnamespace");
  if (path.empty()) path = askForFile(request, context);
  if (path.empty()) return std::string(answer::kFail);
  mkfile::Storage* database = nullptr;
  if (!context.registry.resolveDatabase(ns, database)) {
    context.show(message::kCannotAssignDatabase);
    return std::string(answer::kFail);
  }
  // A view with no properties is given the stored-files layout first, so storeFile finds its
  // properties.
  if (database->view("box_files").properties().empty()) database->getAs(store::kStoredFilesDescription);
  std::string name = storedFileName(path, context.codePage);
  // Storage failures and running out of memory both become RequestErrors, so the page gets an
  // "Error: " answer.
  try {
    store::storeFile(*database, "box_files", path, name, context.codePage);
  } catch (const std::runtime_error& e) {
    throw RequestError(e.what());
  } catch (const std::bad_alloc&) {
    throw RequestError("cannot store " + path + ": not enough memory");
  }
  return name;
}

}  // namespace vistrel::script
