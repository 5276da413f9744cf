// The interface to the person using the program: message boxes, file dialogs and the main window.
#pragma once

#include <string>
#include <string_view>

namespace vistrel::platform {

// The states a main window can be put in by a script call.
enum class WindowState { Normal, Maximized, Minimized };

// Everything the core needs from the person in front of the program: modal
// message boxes, file dialogs and the one main window.  The desktop build
// implements it on the toolkit, the headless tool on standard streams, and
// tests with a scripted double, so the core never includes a toolkit header.
//
// Every text crossing this interface is a byte string in the runtime's ANSI
// code page (see text/codepage.h); an implementation that talks to a UTF-8
// toolkit converts at its own edge.
class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows `text` in a modal message box and returns once the user has
  // dismissed it.  Line breaks are "\r\n" as the messages are written.
  virtual void showMessage(std::string_view text) = 0;

  // File dialogs.  `filter` uses the "Description|*.a;*.b|Other|*.*" form,
  // `defaultExtension` is given as "*.bdb" and is added to a typed name that
  // has no extension.  The result is the chosen path, or empty text when the
  // user cancelled.  The open dialog's name box starts empty; the save
  // dialog's starts with `defaultExtension` itself.
  virtual std::string askOpenFileName(std::string_view title, std::string_view filter,
                                      std::string_view defaultExtension) = 0;
  virtual std::string askSaveFileName(std::string_view title, std::string_view filter,
                                      std::string_view defaultExtension) = 0;

  // The main window.
  virtual std::string caption() const = 0;
  virtual void setCaption(std::string_view caption) = 0;
  virtual WindowState windowState() const = 0;
  virtual void setWindowState(WindowState state) = 0;
  // Asks the window to close as if the user had closed it; the program ends
  // once the event loop has run it, not inside this call.
  virtual void requestClose() = 0;

  // Full path of the running program file (the file that may carry appended
  // datafiles).
  virtual std::string programPath() const = 0;
};

}  // namespace vistrel::platform
