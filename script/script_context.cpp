// ScriptContext: showing a message to the user in the runtime code page.
#include "script/script_context.h"

#include "platform/user_interface.h"
#include "text/codepage.h"

namespace vistrel::script {

void ScriptContext::show(std::string_view utf8Message) const { ui.showMessage(codePage.utf8ToAnsi(utf8Message)); }

}  // namespace vistrel::script
