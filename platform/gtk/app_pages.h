// What every window of the program does with its pages' requests to leave
// the app: links and windows to other sites go to the user's default
// handler, new windows of the app's own pages become second windows, and the
// app's pages get the permissions an app expects (notifications, clipboard,
// sound without a click).
// A document's page at the top of a window opens nothing and leaves for no
// other site unless the user asked (a click, a key).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vistrel::platform::gtk {

class AppPages {
 public:
  // Hands a URI (UTF-8) to whatever the user's desktop opens it with; false
  // when no program takes it.
  using Launcher = std::function<bool(GtkWindow* parent, const std::string& uri)>;
  // Tells the user that no program opens a link (UTF-8 URI) a page asked for.
  using UnopenedLinkTeller = std::function<void(const std::string& uri)>;
  // Plays a link to a sound (UTF-8 URI) instead of navigating to it.
  using AudioLinkPlayer = std::function<void(const std::string& uri)>;
  // Told of each second window as it is made, before its page loads.
  using SecondWindowHook = std::function<void(GtkWindow* window, WebKitWebView* view)>;
  // Whether a URL (UTF-8) is a page of a document rather than of the app.
  using DocumentPageTest = std::function<bool(std::string_view url)>;

  // Watches the main window's view; second windows take the main window's
  // size and answer their pages the same way.
  AppPages(GtkWindow* mainWindow, WebKitWebView* mainView, AudioLinkPlayer playAudioLink);
  ~AppPages();  // closes the second windows
  AppPages(const AppPages&) = delete;
  AppPages& operator=(const AppPages&) = delete;

  // GIO's default-application launch unless replaced.
  static void setLauncher(Launcher launcher);
  // False when no program opens the URI.
  static bool launch(GtkWindow* parent, const std::string& uri);
  // URLs of this port (the loopback media server's, whatever host names
  // it) are never launched: the user's browser would read them.
  static void keepFromLaunching(std::uint16_t port);

  // A second window with a blank page, shown at once; its view is what a
  // WebDriver session asked for.
  WebKitWebView* openBlankWindow();

  // The window showing the view, main or second; null when it is not one of ours.
  GtkWindow* windowOf(WebKitWebView* view) const;
  bool hasSecondWindows() const { return !seconds_.empty(); }
  // Applies to the second windows made from now on.
  void setSecondWindowHook(SecondWindowHook hook) { secondWindowMade_ = std::move(hook); }
  void setDocumentPageTest(DocumentPageTest test) { isDocumentPage_ = std::move(test); }
  // Whether the page the view last committed is a document's.
  bool showsDocumentPage(WebKitWebView* view) const;
  // Told, once the engine's signal is over, of a link of the app's pages that
  // no program opens; a document's page only reaches stderr.
  void setUnopenedLinkTeller(UnopenedLinkTeller tell) { tellUnopenedLink_ = std::move(tell); }

 private:
  struct SecondWindow {
    AppPages* owner;
    GtkWindow* window;
    WebKitWebView* view;
    bool closed = false;  // its page closed it: never shown from then on
  };

  void watch(WebKitWebView* view);
  GtkWidget* openSecondWindow(WebKitWebView* opener);
  void forget(SecondWindow* second);
  // Launches a URI a page of the view asked for.
  void launchFrom(WebKitWebView* view, const std::string& uri);

  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  bool leavesForAnotherSite(WebKitWebView* view, WebKitPolicyDecision* decision);
  bool heldBack(WebKitWebView* view, WebKitNavigationAction* action, bool newWindow) const;
  static gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);

  GtkWindow* mainWindow_;
  WebKitWebView* mainView_;
  AudioLinkPlayer playAudioLink_;
  SecondWindowHook secondWindowMade_;
  DocumentPageTest isDocumentPage_;
  UnopenedLinkTeller tellUnopenedLink_;
  std::vector<SecondWindow*> seconds_;
};

}  // namespace vistrel::platform::gtk
