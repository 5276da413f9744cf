// TFormMain: the program's one window, filled by the browser that shows the
// application's pages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/app_pages.h"
#include "platform/gtk/mem_scheme.h"
#include "platform/user_interface.h"
#include "text/codepage.h"

namespace vistrel::platform::gtk {

struct MainWindowSettings {
  std::string caption;  // in the runtime code page
  // The caption follows the title of the page shown, back to `caption` for
  // a page without one; a script may still set it between titles.
  bool captionFollowsTitle = false;
  // The bytes of the application's PNG or SVG icon; empty (or not an image):
  // the runtime's own.
  std::string icon;
  int width = 800;
  int height = 600;
  // Fixed by default: only a script (maximize) lets the window grow.
  bool resizable = false;
  int minWidth = 0;  // 0: as small as the page allows
  int minHeight = 0;
  // Website data (local storage, caches) lives in a folder of this name under
  // the XDG data and cache folders; empty keeps it in memory only.
  std::string dataFolderName;
  // A WebDriver drives the window (see webdriver.h): its view, and the views
  // of the windows its pages open, are made controlled by automation.
  bool automated = false;
};

class TFormMain {
 public:
  TFormMain(const MainWindowSettings& settings, const text::CodePage& codePage, MemRequestHandler handler);
  ~TFormMain();
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  // Asked whenever the window is about to close (by the user or a script);
  // false keeps it open.
  void setCloseCheck(std::function<bool()> check) { closeCheck_ = std::move(check); }
  // Plays a link to a sound instead of navigating to it (frames and new
  // windows included); the URL comes in the runtime code page.
  void setAudioLinkHandler(std::function<void(const std::string& url)> play) { audioLinkHandler_ = std::move(play); }
  // Runs for each window a page opens (window.open, target=_blank), as it is made.
  void setSecondWindowHook(AppPages::SecondWindowHook hook) {
    if (pages_) pages_->setSecondWindowHook(std::move(hook));
  }
  // Tells a document's pages from the app's: those, at the top of a window,
  // open and leave nothing without the user's click.
  void setDocumentPageTest(AppPages::DocumentPageTest test) {
    if (pages_) pages_->setDocumentPageTest(std::move(test));
  }
  // Says that no program opens a link the app's pages asked for.
  void setUnopenedLinkTeller(AppPages::UnopenedLinkTeller tell) {
    if (pages_) pages_->setUnopenedLinkTeller(std::move(tell));
  }
  // Runs once the window is gone (closed by the user or by a script).
  void setClosedHandler(std::function<void()> closed) { closed_ = std::move(closed); }

  // `url` in the runtime code page.
  void navigate(const std::string& url);
  // Loads the page shown again, as the browser's reload does.
  void reload() {
    if (view_) webkit_web_view_reload(view_);
  }
  void show();
  bool isOpen() const { return window_ != nullptr; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* webView() const { return view_; }
  // Whether the pages have opened windows of their own that are still there.
  bool hasSecondWindows() const { return pages_ && pages_->hasSecondWindows(); }

  // A second window showing nothing yet, for a WebDriver session that asks
  // for one; null once the window has closed.
  WebKitWebView* openBlankWindow();

  // Caption and state of the window whose page is calling the host (a
  // second window's own), else of this one.
  std::string caption() const;
  void setCaption(std::string_view caption);
  WindowState windowState() const;
  void setWindowState(WindowState state);
  // Closes as the user would, once the main loop gets to it.
  void requestClose();

  // Plays stored media through the loopback media server (started with the
  // first mem: request).
  void serveMedia(MediaFiles& files) {
    if (scheme_ && view_) scheme_->serveMedia(webkit_web_view_get_user_content_manager(view_), files);
  }
  // Takes the mem: scheme away: requests from then on fail.
  void unregisterMemProtocol() { scheme_.reset(); }

 private:
  static void onViewClose(WebKitWebView*, gpointer self);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  void showCaption(std::string_view caption);
  void playAudioLink(const std::string& uri);
  // The second window showing the page that is calling the host, if any.
  GtkWindow* callingSecondWindow() const;

  const text::CodePage& codePage_;
  const std::string startCaption_;
  std::string caption_;
  WindowState state_ = WindowState::Normal;
  bool resizable_ = false;
  std::function<bool()> closeCheck_;
  std::function<void()> closed_;
  std::function<void(const std::string&)> audioLinkHandler_;
  GtkWindow* window_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<MemScheme> scheme_;
  std::unique_ptr<AppPages> pages_;
  guint closeSource_ = 0;
};

}  // namespace vistrel::platform::gtk
