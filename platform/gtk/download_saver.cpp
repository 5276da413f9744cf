#include "platform/gtk/download_saver.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/log.h"
#include "shell/downloads.h"

namespace vistrel::platform::gtk {

namespace {

// One download from the dialog to its file; freed once WebKit is done with it.
struct PendingDownload {
  WebKitDownload* download;
  std::string target;   // empty until the user chose
  std::string partial;  // what WebKit writes to
  bool failed = false;
  GtkWidget* dialog = nullptr;  // while the user chooses
};

GtkWindow* parentWindow(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Where browsers save: the user's download folder (XDG's user-dirs), else home.
std::string downloadFolder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

void onChosen(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDownload*>(data);
  gchar* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  pending->dialog = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!chosen) {
    webkit_download_cancel(pending->download);
    return;
  }
  pending->target = chosen;
  g_free(chosen);
  pending->partial = shell::partialDownloadPath(pending->target);
  gchar* uri = g_filename_to_uri(pending->partial.c_str(), nullptr, nullptr);
  // The partial file is ours: one left by an earlier failure may go.
  webkit_download_set_allow_overwrite(pending->download, TRUE);
  webkit_download_set_destination(pending->download, uri);
  g_free(uri);
}

// Answered later, from the dialog's response: the download waits until then.
gboolean onDecideDestination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("Save File", parentWindow(download), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloadFolder().c_str());
  gtk_file_chooser_set_current_name(chooser, shell::saveNameFor(suggested ? suggested : "").c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(onChosen), data);
  static_cast<PendingDownload*>(data)->dialog = dialog;
  gtk_widget_show(dialog);
  return TRUE;
}

void onFailed(WebKitDownload*, GError* error, gpointer data) {
  auto* pending = static_cast<PendingDownload*>(data);
  pending->failed = true;
  if (!pending->partial.empty()) g_unlink(pending->partial.c_str());
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    logDiagnostic(std::string("download failed: ") + error->message);
}

// Emitted after "failed" too.
void onFinished(WebKitDownload* download, gpointer data) {
  auto* pending = static_cast<PendingDownload*>(data);
  if (!pending->failed && !pending->target.empty() &&
      g_rename(pending->partial.c_str(), pending->target.c_str()) != 0) {
    logDiagnostic("download: could not rename " + pending->partial + " to " + pending->target);
    g_unlink(pending->partial.c_str());
  }
  // Failed while the user was still choosing: the dialog has nothing to save.
  if (pending->dialog) {
    g_signal_handlers_disconnect_by_data(pending->dialog, data);
    gtk_widget_destroy(pending->dialog);
  }
  g_signal_handlers_disconnect_by_data(download, data);
  g_object_unref(download);
  delete pending;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* pending = new PendingDownload{WEBKIT_DOWNLOAD(g_object_ref(download)), {}, {}, false, nullptr};
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), pending);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), pending);
  g_signal_connect(download, "finished", G_CALLBACK(onFinished), pending);
}

}  // namespace

void saveDownloadsThroughDialog(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

void stopSavingDownloads(WebKitWebContext* context) {
  g_signal_handlers_disconnect_by_func(context, reinterpret_cast<gpointer>(onDownloadStarted), nullptr);
}

}  // namespace vistrel::platform::gtk
