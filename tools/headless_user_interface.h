// The user as the headless tool meets it: message boxes become lines on
// standard error, dialogs take their answers from the command line, and the
// main window is a plain model.
#pragma once

#include <deque>
#include <ostream>
#include <string>

#include "platform/user_interface.h"
#include "text/codepage.h"

namespace vistrel::tools {

class HeadlessUserInterface : public platform::UserInterface {
 public:
  HeadlessUserInterface(std::ostream& messages, const text::CodePage& codePage, std::string programPath)
      : messages_(messages), codePage_(codePage), programPath_(std::move(programPath)) {}

  // The next dialog's answer; "cancel" cancels it. An exhausted list cancels.
  void addDialogAnswer(std::string answer) { answers_.push_back(std::move(answer)); }

  void showMessage(std::string_view text) override;
  std::string askOpenFileName(std::string_view, std::string_view, std::string_view) override { return nextAnswer(); }
  std::string askSaveFileName(std::string_view, std::string_view, std::string_view) override { return nextAnswer(); }

  std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override { caption_ = caption; }
  platform::WindowState windowState() const override { return state_; }
  void setWindowState(platform::WindowState state) override { state_ = state; }
  void requestClose() override { closeRequested_ = true; }
  bool closeRequested() const { return closeRequested_; }
  std::string programPath() const override { return programPath_; }

 private:
  std::string nextAnswer();

  std::ostream& messages_;
  const text::CodePage& codePage_;
  std::string programPath_;
  std::deque<std::string> answers_;
  std::string caption_;
  platform::WindowState state_ = platform::WindowState::Normal;
  bool closeRequested_ = false;
};

}  // namespace vistrel::tools
