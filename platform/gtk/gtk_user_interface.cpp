// The GTK user interface: message boxes, file choosers and the main window's caption and state.
#include "platform/gtk/gtk_user_interface.h"

#include <gtk/gtk.h>

#include "platform/gtk/file_filter.h"
#include "platform/gtk/main_window.h"

namespace vistrel::platform::gtk {

namespace {

// Messages are written with "\r\n"; GTK shows a stray "\r" as a box.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

}  // namespace

GtkUserInterface::GtkUserInterface(const text::CodePage& codePage, std::string programPath, std::string caption)
    : codePage_(codePage), programPath_(std::move(programPath)), caption_(std::move(caption)) {}

void GtkUserInterface::showMessage(std::string_view text) {
  GtkWindow* parent = window_ && window_->isOpen() ? window_->window() : nullptr;
  std::string utf8 = withoutCarriageReturns(codePage_.ansiToUtf8(text));
  GtkWidget* box =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", utf8.c_str());
  gtk_window_set_title(GTK_WINDOW(box), codePage_.ansiToUtf8(caption()).c_str());
  // The box runs a nested main loop, so requests keep being served meanwhile.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

bool GtkUserInterface::askYesNo(std::string_view title, std::string_view text) {
  GtkWindow* parent = window_ && window_->isOpen() ? window_->window() : nullptr;
  std::string utf8 = withoutCarriageReturns(codePage_.ansiToUtf8(text));
  GtkWidget* box =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", utf8.c_str());
  gtk_window_set_title(GTK_WINDOW(box), codePage_.ansiToUtf8(title).c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  gint answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return answer == GTK_RESPONSE_YES;
}

std::string GtkUserInterface::askOpenFileName(std::string_view title, std::string_view filter,
                                              std::string_view defaultExtension) {
  return askFileName(false, title, filter, defaultExtension);
}

std::string GtkUserInterface::askSaveFileName(std::string_view title, std::string_view filter,
                                              std::string_view defaultExtension) {
  return askFileName(true, title, filter, defaultExtension);
}

std::string GtkUserInterface::askFileName(bool save, std::string_view title, std::string_view filter,
                                          std::string_view defaultExtension) {
  GtkWindow* parent = window_ && window_->isOpen() ? window_->window() : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      codePage_.ansiToUtf8(title).c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const FileFilter& entry : parseFileFilter(filter)) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, codePage_.ansiToUtf8(entry.name).c_str());
    // "*.*" means every file on the platform the filters were written for,
    // names without a dot included.
    for (const std::string& pattern : entry.patterns)
      gtk_file_filter_add_pattern(f, pattern == "*.*" ? "*" : codePage_.ansiToUtf8(pattern).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
  if (save) gtk_file_chooser_set_current_name(chooser, codePage_.ansiToUtf8(defaultExtension).c_str());

  std::string chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
      if (utf8) chosen = withDefaultExtension(codePage_.utf8ToAnsi(utf8), defaultExtension);
      g_free(utf8);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

std::string GtkUserInterface::caption() const { return window_ ? window_->caption() : caption_; }

void GtkUserInterface::setCaption(std::string_view caption) {
  caption_ = caption;
  if (window_) window_->setCaption(caption);
}

WindowState GtkUserInterface::windowState() const { return window_ ? window_->windowState() : WindowState::Normal; }

void GtkUserInterface::setWindowState(WindowState state) {
  if (window_) window_->setWindowState(state);
}

void GtkUserInterface::requestClose() {
  if (window_) window_->requestClose();
}

}  // namespace vistrel::platform::gtk
