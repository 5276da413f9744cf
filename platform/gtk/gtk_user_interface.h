// The user interface of the desktop program: GTK message boxes and file
// choosers, and the main window once it exists.
#pragma once

#include <string>

#include "platform/user_interface.h"
#include "text/codepage.h"

namespace vistrel::platform::gtk {

class TFormMain;

class GtkUserInterface : public UserInterface {
 public:
  // `caption` (runtime code page) titles the boxes shown before the main
  // window exists.
  GtkUserInterface(const text::CodePage& codePage, std::string programPath, std::string caption);

  // The window the boxes belong to and the window calls act on; null detaches.
  void attachWindow(TFormMain* window) { window_ = window; }

  void showMessage(std::string_view text) override;
  std::string askOpenFileName(std::string_view title, std::string_view filter,
                              std::string_view defaultExtension) override;
  std::string askSaveFileName(std::string_view title, std::string_view filter,
                              std::string_view defaultExtension) override;

  std::string caption() const override;
  void setCaption(std::string_view caption) override;
  WindowState windowState() const override;
  void setWindowState(WindowState state) override;
  void requestClose() override;
  std::string programPath() const override { return programPath_; }

  // A Yes/No box with No preselected; true for Yes.
  bool askYesNo(std::string_view title, std::string_view text);

 private:
  std::string askFileName(bool save, std::string_view title, std::string_view filter,
                          std::string_view defaultExtension);

  const text::CodePage& codePage_;
  std::string programPath_;
  std::string caption_;
  TFormMain* window_ = nullptr;
};

}  // namespace vistrel::platform::gtk
