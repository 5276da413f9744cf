#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/dispatcher.h"
#include "script/query.h"
#include "store/database_registry.h"

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::text {
class CodePage;
}

namespace vistrel::app {

namespace message {
inline constexpr std::string_view kNotMyScheme = "not my scheme: ";
inline constexpr std::string_view kEmptyDatabase = "Can not load page from empty database";
}  // namespace message

// The one application-state object: the registry of open datafiles and every
// operation that pages cause, from serving a mem: URL to answering a script
// call. Destroying it commits every registered datafile.
class DataCenter {
 public:
  DataCenter(platform::UserInterface& ui, const text::CodePage& codePage);
  ~DataCenter();
  DataCenter(const DataCenter&) = delete;
  DataCenter& operator=(const DataCenter&) = delete;

  // One mem: request: a non-empty body is a script call whose answer (UTF-8)
  // fills `response`; an empty body loads the stored file the URL names.
  // False when the request is declined.
  bool handleRequest(std::string_view url, std::string_view body, std::string& response);
  // The answer to one posted body, in the runtime code page.
  std::string processPostedData(std::string_view body);

  store::DatabaseRegistry& databases() { return databases_; }
  const text::CodePage& codePage() const { return codePage_; }

 private:
  bool loadPage(std::string_view url, std::string& response);
  std::vector<script::Call> buildCalls();

  platform::UserInterface& ui_;
  const text::CodePage& codePage_;
  store::DatabaseRegistry databases_;
  script::ScriptContext context_;
  std::vector<script::Call> calls_;
};

}  // namespace vistrel::app
