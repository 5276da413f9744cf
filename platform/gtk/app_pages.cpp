#include "platform/gtk/app_pages.h"

#include <algorithm>
#include <utility>

#include "platform/gtk/browser_rules.h"
#include "platform/gtk/download_saver.h"
#include "platform/log.h"
#include "shell/navigation.h"

namespace vistrel::platform::gtk {

namespace {

std::string navigationUri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// GIO's own launch, not gtk_show_uri_on_window: given a window, that one
// answers yes at once for any URI and launches later, so a URI nothing
// opens would go unsaid.
bool launchWithGio(GtkWindow* parent, const std::string& uri) {
  GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  bool launched =
      g_app_info_launch_default_for_uri(uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error);
  if (context) g_object_unref(context);
  if (!launched) logDiagnostic("no program opens " + uri + ": " + (error ? error->message : "unknown error"));
  g_clear_error(&error);
  return launched;
}

AppPages::Launcher& currentLauncher() {
  static AppPages::Launcher launcher = launchWithGio;
  return launcher;
}

constexpr const char* kShownPageKey = "vistrel-shown-page";

// The page the view shows, as it was committed: the view's own URI names a
// page while it loads, and the one that failed to.
const char* shownPage(WebKitWebView* view) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(view), kShownPageKey));
}

bool showsAppPage(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && isAppPageUrl(uri);
}

// The app's own pages may notify and use the clipboard without a click;
// the engine's settings are per view, so they follow the page it shows.
void allowAppPermissions(WebKitWebView* view) {
  gboolean app = showsAppPage(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_access_clipboard(settings, app);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, app);
}

// The engine asks for permission to notify only from a click; the app's
// pages have it already, so asking answers at once.
constexpr const char* kGrantedNotifications = R"((function () {
  if (location.protocol !== "mem:" || typeof Notification === "undefined") return;
  const ask = Notification.requestPermission.bind(Notification);
  Notification.requestPermission = function (callback) {
    const answer = Notification.permission === "granted" ? Promise.resolve("granted") : ask();
    if (typeof callback === "function") answer.then(callback);
    return answer;
  };
})();)";

void grantNotifications(WebKitWebView* view) {
  WebKitSecurityOrigin* app = webkit_security_origin_new_for_uri(std::string(kMemOrigin).append("/").c_str());
  GList* allowed = g_list_append(nullptr, app);
  webkit_web_context_initialize_notification_permissions(webkit_web_view_get_context(view), allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(app);
  WebKitUserScript* script = webkit_user_script_new(kGrantedNotifications, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// A window's settings of its own, made like its opener's: the permissions
// follow the page each window shows, so a page in one window never changes
// what the page in another may do.
WebKitSettings* copyOfSettings(WebKitSettings* from) {
  WebKitSettings* to = webkit_settings_new();
  guint count = 0;
  GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(from), &count);
  for (guint i = 0; i < count; ++i) {
    GParamSpec* property = properties[i];
    constexpr GParamFlags kNotCopied = GParamFlags(G_PARAM_CONSTRUCT_ONLY | G_PARAM_DEPRECATED);
    if (!(property->flags & G_PARAM_READABLE) || !(property->flags & G_PARAM_WRITABLE) ||
        (property->flags & kNotCopied))
      continue;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, property->value_type);
    g_object_get_property(G_OBJECT(from), property->name, &value);
    g_object_set_property(G_OBJECT(to), property->name, &value);
    g_value_unset(&value);
  }
  g_free(properties);
  return to;
}

// The app's own pages play sound without a click, as a desktop program's
// do. The policy holds for the one page load: a document's page (moved to
// its own host, a load of its own) keeps the engine's rule, muted only. Its
// frames follow the page at the top.
void useWithAutoplay(WebKitPolicyDecision* decision) {
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  webkit_policy_decision_use_with_policies(decision, policies);
  g_object_unref(policies);
}

gboolean destroyWidget(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));  // nothing when it has gone already
  return G_SOURCE_REMOVE;
}

}  // namespace

AppPages::AppPages(GtkWindow* mainWindow, WebKitWebView* mainView, AudioLinkPlayer playAudioLink)
    : mainWindow_(mainWindow), mainView_(mainView), playAudioLink_(std::move(playAudioLink)) {
  watch(mainView_);
  WebKitWebContext* context = webkit_web_view_get_context(mainView_);
  saveDownloadsThroughDialog(context);
  grantNotifications(mainView_);
}

AppPages::~AppPages() {
  g_signal_handlers_disconnect_by_data(mainView_, this);
  stopSavingDownloads(webkit_web_view_get_context(mainView_));
  for (SecondWindow* second : std::vector<SecondWindow*>(seconds_)) gtk_widget_destroy(GTK_WIDGET(second->window));
}

void AppPages::setLauncher(Launcher launcher) { currentLauncher() = std::move(launcher); }

namespace {

int& mediaServerPort() {
  static int port = 0;
  return port;
}

// Any host: a name of the user's choosing may resolve to 127.0.0.1.
bool reachesMediaServer(const std::string& uri) {
  if (!mediaServerPort()) return false;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return uri.find(":" + std::to_string(mediaServerPort())) != std::string::npos;
  bool reaches = g_uri_get_port(parsed) == mediaServerPort();
  g_uri_unref(parsed);
  return reaches;
}

}  // namespace

void AppPages::keepFromLaunching(std::uint16_t port) { mediaServerPort() = port; }

bool AppPages::launch(GtkWindow* parent, const std::string& uri) {
  if (reachesMediaServer(uri)) {
    logDiagnostic("not handed to another program: " + uri);
    return true;  // kept back on purpose: nothing for the user to hear
  }
  return currentLauncher()(parent, uri);
}

// A link no program opens is said rather than dropped. The box waits until
// the engine's signal is over: the page that asked (window.open waits for its
// answer) is not held while the user reads it.
void AppPages::launchFrom(WebKitWebView* view, const std::string& uri) {
  if (launch(windowOf(view), uri) || !tellUnopenedLink_ || showsDocumentPage(view)) return;
  using Told = std::pair<UnopenedLinkTeller, std::string>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* told = static_cast<Told*>(data);
        told->first(told->second);
        return G_SOURCE_REMOVE;
      },
      new Told(tellUnopenedLink_, uri), [](gpointer data) { delete static_cast<Told*>(data); });
}

GtkWindow* AppPages::windowOf(WebKitWebView* view) const {
  if (view == mainView_) return mainWindow_;
  for (SecondWindow* second : seconds_)
    if (second->view == view) return second->window;
  return nullptr;
}

void AppPages::watch(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
  g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), this);
}

gboolean AppPages::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
  auto* pages = static_cast<AppPages*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return pages->leavesForAnotherSite(view, decision);
  // Frames arrive here too, as navigation actions of their own.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (pages->heldBack(view, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  std::string uri = navigationUri(action);
  if (isAudioLink(uri)) {
    // The page stays where it is; the program plays the sound itself.
    webkit_policy_decision_ignore(decision);
    if (pages->playAudioLink_) pages->playAudioLink_(uri);
    return TRUE;
  }
  // A target=_blank link: a second window is made in "create" once this is
  // used; other sites go to the default handler instead.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      shell::routeNavigation(uri, shell::NavigationSource::NewWindow) == shell::Destination::DefaultHandler) {
    webkit_policy_decision_ignore(decision);
    pages->launchFrom(view, uri);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppPageUrl(uri)) {
    useWithAutoplay(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* AppPages::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  // window.open() does not pass decide-policy; it is judged here instead.
  auto* pages = static_cast<AppPages*>(self);
  if (pages->heldBack(view, action, true)) return nullptr;
  std::string uri = navigationUri(action);
  if (isAudioLink(uri)) {
    if (pages->playAudioLink_) pages->playAudioLink_(uri);
    return nullptr;
  }
  switch (shell::routeNavigation(uri, shell::NavigationSource::NewWindow)) {
    case shell::Destination::NewAppWindow:
      return pages->openSecondWindow(view);
    case shell::Destination::DefaultHandler:
      pages->launchFrom(view, uri);
      return nullptr;
    case shell::Destination::ThisWindow:
      break;
  }
  return nullptr;
}

// A document's page shown at the top of the window may move within its own
// host, but a new window, a launch of the default handler or a move to
// another site (the app's pages included) waits for the user's click: the
// page alone opens nothing. Frames of it never get that far (their answers
// forbid windows and moving the top), nor do the app's pages' frames.
bool AppPages::heldBack(WebKitWebView* view, WebKitNavigationAction* action, bool newWindow) const {
  if (!isDocumentPage_ || !action || webkit_navigation_action_is_user_gesture(action)) return false;
  const char* shown = webkit_web_view_get_uri(view);
  if (!shown || !isDocumentPage_(shown)) return false;
  std::string uri = navigationUri(action);
  if (!newWindow && shell::staysAtSite(shown, uri)) return false;
  logDiagnostic(std::string("a document's page was kept from ") + (newWindow ? "opening " : "leaving for ") + uri +
                " without a click");
  return true;
}

bool AppPages::showsDocumentPage(WebKitWebView* view) const {
  const char* shown = shownPage(view);
  return isDocumentPage_ && shown && isDocumentPage_(shown);
}

void AppPages::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  g_object_set_data_full(G_OBJECT(view), kShownPageKey, g_strdup(webkit_web_view_get_uri(view)), g_free);
  allowAppPermissions(view);
}

// The engine does not say which frame a navigation is for until its answer
// comes: the window's own page moving to another site is stopped there,
// before it replaces the app, and opened outside.
bool AppPages::leavesForAnotherSite(WebKitWebView* view, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return false;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!uri || shell::routeNavigation(uri, shell::NavigationSource::MainFrame) != shell::Destination::DefaultHandler)
    return false;
  webkit_policy_decision_ignore(decision);
  launchFrom(view, uri);
  return true;
}

// A move of the window's own page that fails before any answer (a site not
// reached, a scheme the engine cannot show, such as mailto:) shows no error
// page in place of the app; the default handler gets it instead.
gboolean AppPages::onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  if (!uri || shell::routeNavigation(uri, shell::NavigationSource::MainFrame) != shell::Destination::DefaultHandler)
    return FALSE;
  // Stopped above, already handed over.
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    static_cast<AppPages*>(self)->launchFrom(view, uri);
  return TRUE;
}

gboolean AppPages::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool wanted = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) || WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request);
  if (!wanted || !showsAppPage(view)) return FALSE;  // the engine's default
  webkit_permission_request_allow(request);
  return TRUE;
}

// Shown by the engine through the desktop's notification service; a click on
// one brings its window to the front.
gboolean AppPages::onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
  GtkWindow* window = static_cast<AppPages*>(self)->windowOf(view);
  g_signal_connect_object(notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer window) {
                            gtk_window_present(GTK_WINDOW(window));
                          }),
                          window, G_CONNECT_DEFAULT);
  return FALSE;
}

GtkWidget* AppPages::openSecondWindow(WebKitWebView* opener) {
  auto* second = new SecondWindow{this, GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)), nullptr};
  // Related to the opener: the same web process, so window.opener,
  // postMessage and the returned Window work, and the same context, so the
  // same mem: scheme, host calls and website data.
  // A related view is controlled by automation when its opener is: a window
  // a driven page opens is a WebDriver window of its own.
  second->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
  WebKitSettings* settings = copyOfSettings(webkit_web_view_get_settings(opener));
  webkit_web_view_set_settings(second->view, settings);
  g_object_unref(settings);
  int width = 0, height = 0;
  gtk_window_get_size(mainWindow_, &width, &height);
  gtk_window_set_default_size(second->window, width, height);
  gtk_window_set_title(second->window, gtk_window_get_title(mainWindow_));
  gtk_container_add(GTK_CONTAINER(second->window), GTK_WIDGET(second->view));
  seconds_.push_back(second);
  watch(second->view);
  if (secondWindowMade_) secondWindowMade_(second->window, second->view);

  g_signal_connect(second->view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer data) {
                     auto* s = static_cast<SecondWindow*>(data);
                     if (s->closed) return;
                     GdkRectangle geometry{};
                     webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
                     if (geometry.width > 0 && geometry.height > 0)
                       gtk_window_resize(s->window, geometry.width, geometry.height);
                     gtk_widget_show_all(GTK_WIDGET(s->window));
                   }),
                   second);
  // The page's own title names the window once it has one.
  g_signal_connect(second->view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                     const char* title = webkit_web_view_get_title(view);
                     if (title && *title) gtk_window_set_title(static_cast<SecondWindow*>(data)->window, title);
                   }),
                   second);
  // window.close() from its page, or a WebDriver closing the window: the
  // window closes as the user would close it, once the signal is over (a
  // WebDriver's command to close it is still being answered). GTK ignores
  // that request for a window not shown yet, so one closed before its page
  // was ready to show goes without ever showing.
  g_signal_connect(second->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* s = static_cast<SecondWindow*>(data);
                     s->closed = true;
                     if (gtk_widget_get_realized(GTK_WIDGET(s->window)))
                       gtk_window_close(s->window);
                     else
                       g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroyWidget, g_object_ref(s->window), g_object_unref);
                   }),
                   second);
  g_signal_connect(second->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<SecondWindow*>(data);
                     s->owner->forget(s);
                   }),
                   second);
  return GTK_WIDGET(second->view);
}

WebKitWebView* AppPages::openBlankWindow() {
  auto* view = WEBKIT_WEB_VIEW(openSecondWindow(mainView_));
  gtk_widget_show_all(GTK_WIDGET(windowOf(view)));
  return view;
}

void AppPages::forget(SecondWindow* second) {
  g_signal_handlers_disconnect_by_data(second->view, second);
  g_signal_handlers_disconnect_by_data(second->view, this);
  std::erase(seconds_, second);
  delete second;
}

}  // namespace vistrel::platform::gtk
