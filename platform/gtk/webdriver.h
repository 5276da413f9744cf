// Control of the program's windows by a WebDriver client (Selenium,
// WebdriverIO, ...) through WebKitWebDriver, which starts the program with
// --automation.
#pragma once

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/gtk/main_window.h"

namespace vistrel::platform::gtk {

class WebDriverSessions {
 public:
  // Answers the automation sessions of the window, which must have been made
  // with MainWindowSettings::automated. The first browsing context a session
  // asks for is the window itself, showing the application's start page;
  // further ones are new windows of the application. `name` and `version`
  // are what the session reports as browserName and browserVersion.
  WebDriverSessions(TFormMain& form, std::string name, std::string version);
  ~WebDriverSessions();
  WebDriverSessions(const WebDriverSessions&) = delete;
  WebDriverSessions& operator=(const WebDriverSessions&) = delete;

 private:
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer self);

  TFormMain& form_;
  WebKitWebContext* context_;
  std::string name_;
  std::string version_;
  std::vector<WebKitAutomationSession*> sessions_;  // held, to let go of their signals
  bool mainViewGiven_ = false;
};

}  // namespace vistrel::platform::gtk
