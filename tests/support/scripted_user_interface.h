// ScriptedUserInterface: a test double of the user interface answering from a script.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_interface.h"

namespace vistrel::testing {

// A user who reads every message and answers every dialog from a script.
// Dialog answers are taken in order; an empty answer or an exhausted script
// cancels.  The window is a plain model of caption, state and close request.
class ScriptedUserInterface : public platform::UserInterface {
 public:
  enum class DialogKind { Open, Save };
  struct DialogRequest {
    DialogKind kind;
    std::string title;
    std::string filter;
    std::string defaultExtension;
  };

  std::vector<std::string> messages;
  std::vector<DialogRequest> dialogs;
  std::deque<std::string> dialogAnswers;

  std::string windowCaption;
  platform::WindowState state = platform::WindowState::Normal;
  bool closeRequested = false;
  std::string program = "/opt/vistrel/vistrel";

  void answerDialog(std::string path) { dialogAnswers.push_back(std::move(path)); }
  void cancelDialog() { dialogAnswers.emplace_back(); }

  void showMessage(std::string_view text) override { messages.emplace_back(text); }

  std::string askOpenFileName(std::string_view title, std::string_view filter,
                              std::string_view defaultExtension) override {
    return ask(DialogKind::Open, title, filter, defaultExtension);
  }
  std::string askSaveFileName(std::string_view title, std::string_view filter,
                              std::string_view defaultExtension) override {
    return ask(DialogKind::Save, title, filter, defaultExtension);
  }

  std::string caption() const override { return windowCaption; }
  void setCaption(std::string_view caption) override { windowCaption = caption; }
  platform::WindowState windowState() const override { return state; }
  void setWindowState(platform::WindowState newState) override { state = newState; }
  void requestClose() override { closeRequested = true; }
  std::string programPath() const override { return program; }

 private:
  std::string ask(DialogKind kind, std::string_view title, std::string_view filter, std::string_view defaultExtension) {
    dialogs.push_back({kind, std::string(title), std::string(filter), std::string(defaultExtension)});
    if (dialogAnswers.empty()) return {};
    std::string answer = std::move(dialogAnswers.front());
    dialogAnswers.pop_front();
    return answer;
  }
};

}  // namespace vistrel::testing
