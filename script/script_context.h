// What every script call works with: the open datafiles, the user and the
// runtime's code page.
#pragma once

#include <string_view>

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::store {
class DatabaseRegistry;
}
namespace vistrel::text {
class CodePage;
}

namespace vistrel::script {

struct ScriptContext {
  store::DatabaseRegistry& registry;
  platform::UserInterface& ui;
  const text::CodePage& codePage;

  // Shows a message box; the text is UTF-8 and reaches the user in the code page.
  void show(std::string_view utf8Message) const;
};

}  // namespace vistrel::script
