// The GTK user interface: message boxes, file choosers and the main window's caption and state.
#include "platform/gtk/gtk_user_interface.h"

#include <algorithm>

#include "platform/gtk/file_filter.h"
#include "platform/gtk/main_window.h"
#include "platform/log.h"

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

GtkUserInterface::~GtkUserInterface() {
  if (laterSource_) g_source_remove(laterSource_);
}

GtkWindow* GtkUserInterface::parentWindow() const { return window_ && window_->isOpen() ? window_->window() : nullptr; }

// A box shown inside another one's loop would nest once per message: a page
// raising messages faster than they are closed (each load of a missing
// table raises one) nested them until the stack ran out.
void GtkUserInterface::showMessage(std::string_view text) {
  std::string utf8 = withoutCarriageReturns(codePage_.ansiToUtf8(text));
  if (modalDepth_ == 0) {
    showBox(utf8);
    showWaitingMessages();
    return;
  }
  if (waitsOrShows(utf8)) return;
  if (waiting_.size() >= kMostWaiting) {
    std::string line = utf8;
    std::replace(line.begin(), line.end(), '\n', ' ');
    logDiagnostic("too many messages waiting, not shown: " + line);
    return;
  }
  waiting_.push_back(std::move(utf8));
}

bool GtkUserInterface::waitsOrShows(const std::string& utf8) const {
  return utf8 == showing_ || std::find(waiting_.begin(), waiting_.end(), utf8) != waiting_.end();
}

void GtkUserInterface::showBox(const std::string& utf8) {
  GtkWidget* box =
      gtk_message_dialog_new(parentWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", utf8.c_str());
  gtk_window_set_title(GTK_WINDOW(box), codePage_.ansiToUtf8(caption()).c_str());
  showing_ = utf8;
  runModal(GTK_DIALOG(box));
  showing_.clear();
  gtk_widget_destroy(box);
}

void GtkUserInterface::showWaitingMessages() {
  while (!waiting_.empty()) {
    std::string next = std::move(waiting_.front());
    waiting_.pop_front();
    showBox(next);
  }
}

void GtkUserInterface::showWaitingMessagesLater() {
  if (modalDepth_ > 0 || waiting_.empty() || laterSource_) return;
  laterSource_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* ui = static_cast<GtkUserInterface*>(self);
        ui->laterSource_ = 0;
        // Inside another dialog's loop, that dialog's caller shows them.
        if (ui->modalDepth_ == 0) ui->showWaitingMessages();
        return G_SOURCE_REMOVE;
      },
      this);
}

// The dialog runs a nested main loop, so requests keep being served meanwhile.
gint GtkUserInterface::runModal(GtkDialog* dialog) {
  ++modalDepth_;
  gint answer = gtk_dialog_run(dialog);
  --modalDepth_;
  return answer;
}

// A question over another question would nest without end as well (a page
// asking for many namespaces at once); the later one is answered as if
// cancelled, which the user may always answer.
bool GtkUserInterface::declinedWhileAsking(std::string_view title) const {
  if (!asking_) return false;
  logDiagnostic("answered as cancelled, another question is open: " + codePage_.ansiToUtf8(title));
  return true;
}

gint GtkUserInterface::runQuestion(GtkDialog* dialog) {
  asking_ = true;
  gint answer = runModal(dialog);
  asking_ = false;
  return answer;
}

bool GtkUserInterface::askYesNo(std::string_view title, std::string_view text) {
  if (declinedWhileAsking(title)) return false;
  std::string utf8 = withoutCarriageReturns(codePage_.ansiToUtf8(text));
  GtkWidget* box = gtk_message_dialog_new(parentWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                          "%s", utf8.c_str());
  gtk_window_set_title(GTK_WINDOW(box), codePage_.ansiToUtf8(title).c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  gint answer = runQuestion(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  showWaitingMessagesLater();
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
  if (declinedWhileAsking(title)) return {};
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(codePage_.ansiToUtf8(title).c_str(), parentWindow(),
                                  save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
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
  if (runQuestion(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
      if (utf8) chosen = withDefaultExtension(codePage_.utf8ToAnsi(utf8), defaultExtension);
      g_free(utf8);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  showWaitingMessagesLater();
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
