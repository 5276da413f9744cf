// What is handed to the user's default handler once the media server listens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/app_pages.h"

namespace {

using vistrel::platform::gtk::AppPages;

TEST(AppPagesLaunch, NeverHandsOnTheMediaServersPort) {
  std::vector<std::string> launched;
  // The recording launcher stands in for the real handler and reports success, so nothing is
  // launched during the test.
  AppPages::setLauncher([&](GtkWindow*, const std::string& uri) {
    launched.push_back(uri);
    return true;
  });
  AppPages::keepFromLaunching(4321);
  struct Case {
    const char* uri;
    bool handedOn;
  };
  // Any http or https host on the blocked port is refused, with the host matched without regard to
  // case; other ports, no port, the number only in a query, and other schemes are handed on.
  for (const Case& c : std::vector<Case>{
           {"http://127.0.0.1:4321/0123/doc/page.html", false},
           {"https://127.0.0.1:4321/", false},
           {"http://localhost:4321/x", false},
           {"http://LOCALHOST:4321/x", false},
           {"http://evil.example:4321/x", false},  // a name may resolve to 127.0.0.1
           {"http://127.0.0.1:4322/x", true},
           {"http://127.0.0.1/x", true},
           {"https://example.com/a?b=4321", true},
           {"mailto:someone@example.com", true},
       }) {
    // Cleared per case, so each check sees only that case's launch.
    launched.clear();
    AppPages::launch(nullptr, c.uri);
    EXPECT_EQ(!launched.empty(), c.handedOn) << c.uri;
  }
}

}  // namespace
