// The script calls on the host program: window, folder, copying files, building executables.
#include "script/host_calls.h"

#include "builder/standalone_builder.h"
#include "platform/user_interface.h"
#include "script/request.h"
#include "text/codepage.h"
#include "text/system_path.h"

namespace vistrel::script {

namespace {

constexpr std::string_view kNoApplicationId = "0";

// Copies through a temporary file beside the destination, so a copy that
// fails half-way leaves the destination as it was.
bool copyReplacing(const std::string& source, const std::string& destination) {
  builder::FileMode mode;
  if (std::optional<builder::FileMode> kept = builder::fileMode(destination)) {
    // A destination the user may not write to is not replaced behind its
    // back by renaming over it: such a copy fails, as writing into it would.
    if (!builder::mayWrite(destination)) return false;
    mode = *kept;
  } else {
    std::optional<builder::FileMode> from = builder::fileMode(source);
    if (!from) return false;
    mode = builder::maskedMode(*from);
  }
  builder::OutputFile out(destination);
  return out.create() && out.appendFile(source) && out.commit(mode);
}

}  // namespace

std::string sysutilAppid(const Json::Value&, const ScriptContext&) { return std::string(kNoApplicationId); }

std::string sysutilCopyfile(const Json::Value& request, const ScriptContext& context) {
  std::string destination = memberText(request, "dest");
  std::string source = memberText(request, "source");
  std::string title = memberText(request, "dlgTitle");
  std::string filter = memberText(request, "fileFilter");
  std::string extension = memberText(request, "fileDefaultExt");

  // The destination is settled before the source is looked at: a page
  // learns about a missing source only after its user has chosen where to.
  if (destination.empty()) destination = context.ui.askSaveFileName(title, filter, extension);
  if (destination.empty()) return std::string(answer::kFalse);
  if (!builder::isRegularFile(source)) {
    context.ui.showMessage(context.codePage.utf8ToAnsi(message::kSourceMissing) + source);
    return std::string(answer::kFalse);
  }
  // Only the texts are compared: the same file named two ways is copied onto
  // itself, which the temporary copy makes harmless.
  if (context.codePage.equalsIgnoreCaseAnsi(destination, source)) {
    context.show(message::kSameSourceAndDestination);
    return std::string(answer::kFalse);
  }
  return copyReplacing(source, destination) ? destination : std::string(answer::kFalse);
}

std::string sysutilAppexit(const Json::Value&, const ScriptContext& context) {
  context.ui.requestClose();
  return std::string(answer::kAccepted);
}

std::string sysutilApppath(const Json::Value&, const ScriptContext& context) {
  // The folder with its separator: '/' here, '\\' or '/' on Windows.
  return text::pathText(text::systemPath(context.ui.programPath()).remove_filename());
}

std::string sysutilAppscreen(const Json::Value&, const ScriptContext& context) {
  using platform::WindowState;
  WindowState state = context.ui.windowState();
  if (state == WindowState::Maximized)
    context.ui.setWindowState(WindowState::Normal);
  else if (state == WindowState::Normal)
    context.ui.setWindowState(WindowState::Maximized);
  return std::string(answer::kAccepted);
}

std::string sysutilAppcaption(const Json::Value& request, const ScriptContext& context) {
  context.ui.setCaption(memberText(request, "caption"));
  return std::string(answer::kAccepted);
}

std::string sysutilGetCaption(const Json::Value&, const ScriptContext& context) { return context.ui.caption(); }

std::string sysutilAppoutput(const Json::Value& request, const ScriptContext& context) {
  std::string list = memberText(request, "vistrels");
  builder::buildStandaloneExecutable(list, {context.registry, context.ui, context.codePage});
  return {};
}

}  // namespace vistrel::script
