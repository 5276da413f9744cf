// WebDriverSessions: hands the window's automation-controlled view, and new
// windows, to the automation sessions WebKitWebDriver starts.
#include "platform/gtk/webdriver.h"

#include <cstdio>
#include <utility>

namespace vistrel::platform::gtk {

// The context comes from the form's own view, so the sessions it starts drive that view's pages;
// it is held until the destructor lets go of it.
WebDriverSessions::WebDriverSessions(TFormMain& form, std::string name, std::string version)
    : form_(form),
      context_(webkit_web_view_get_context(form.webView())),
      name_(std::move(name)),
      version_(std::move(version)) {
  g_object_ref(context_);
  g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
}

WebDriverSessions::~WebDriverSessions() {
  // Every session's "create-web-view" handler points at this object, so each is disconnected
  // before this object goes; a later signal would otherwise reach freed memory.
  for (WebKitAutomationSession* session : sessions_) {
    g_signal_handlers_disconnect_by_data(session, this);
    g_object_unref(session);
  }
  g_signal_handlers_disconnect_by_data(context_, this);
  g_object_unref(context_);
}

void WebDriverSessions::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* sessions = static_cast<WebDriverSessions*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, sessions->name_.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts the version string lacks stay 0: "2.5" reports 2.5.0, and a non-numeric version 0.0.0.
  std::sscanf(sessions->version_.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  sessions->sessions_.push_back(WEBKIT_AUTOMATION_SESSION(g_object_ref(session)));
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
}

WebKitWebView* WebDriverSessions::onCreateWebView(WebKitAutomationSession*, gpointer self) {
  auto* sessions = static_cast<WebDriverSessions*>(self);
  // A closed window gives the session no view.
  if (!sessions->form_.isOpen()) return nullptr;
  // The flag is shared by all sessions: only the very first request gets the main view, and every
  // later one, even from a new session, gets a new blank window.
  if (!sessions->mainViewGiven_) {
    sessions->mainViewGiven_ = true;
    return sessions->form_.webView();
  }
  return sessions->form_.openBlankWindow();
}

}  // namespace vistrel::platform::gtk
