// The user interface of the desktop program: GTK message boxes and file
// choosers, and the main window once it exists.
#pragma once

#include <deque>
#include <string>

#include <gtk/gtk.h>

#include "platform/user_interface.h"
#include "text/codepage.h"

namespace vistrel::platform::gtk {

class TFormMain;

class GtkUserInterface : public UserInterface {
 public:
  // `caption` (runtime code page) titles the boxes shown before the main
  // window exists.
  GtkUserInterface(const text::CodePage& codePage, std::string programPath, std::string caption);
  ~GtkUserInterface() override;
  GtkUserInterface(const GtkUserInterface&) = delete;
  GtkUserInterface& operator=(const GtkUserInterface&) = delete;

  // The window the boxes belong to and the window calls act on; null detaches.
  void attachWindow(TFormMain* window) { window_ = window; }

  // One box at a time: a message that comes while a box or a question is
  // showing (requests are served meanwhile) waits until it closes, then
  // shows; the call that showed the first box returns once the waiting ones
  // are closed too.  A text already waiting, or showing, is not added again;
  // past kMostWaiting, the message goes to stderr instead.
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

  // A Yes/No box with No preselected; true for Yes.  A question shows at
  // once, over a box that is showing; while another question is open it is
  // answered No (the file dialogs: cancelled) and logged to stderr.
  bool askYesNo(std::string_view title, std::string_view text);

  static constexpr size_t kMostWaiting = 8;

 private:
  std::string askFileName(bool save, std::string_view title, std::string_view filter,
                          std::string_view defaultExtension);
  // Runs a modal dialog in a loop of its own; the messages that wait meanwhile
  // are shown after it.
  gint runModal(GtkDialog* dialog);
  gint runQuestion(GtkDialog* dialog);
  bool declinedWhileAsking(std::string_view title) const;
  void showBox(const std::string& utf8);
  void showWaitingMessages();
  // After a question: the messages that came while it was asked show once
  // its caller has the answer.
  void showWaitingMessagesLater();
  bool waitsOrShows(const std::string& utf8) const;

  GtkWindow* parentWindow() const;

  const text::CodePage& codePage_;
  std::string programPath_;
  std::string caption_;
  TFormMain* window_ = nullptr;
  int modalDepth_ = 0;               // dialogs running, a box and the questions asked over it
  bool asking_ = false;              // a question (Yes/No, a file dialog) is open
  std::string showing_;              // the box's text (UTF-8), empty when none shows
  std::deque<std::string> waiting_;  // UTF-8 texts, in the order they came
  guint laterSource_ = 0;
};

}  // namespace vistrel::platform::gtk
