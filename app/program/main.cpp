// vistrel: the desktop program. Starts into the application whose datafiles
// are appended to its own file (or, with --dev, an application folder) and
// shows it in one window.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/datacenter.h"
#include "app/program/command_switches.h"
#include "app/program/dev_folder.h"
#include "mkfile/mkfile.h"
#include "platform/com.h"
#include "platform/gtk/developer_tools.h"
#include "platform/gtk/gtk_user_interface.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/script_bridge.h"
#include "platform/gtk/web_environment.h"
#include "platform/gtk/webdriver.h"
#include "platform/log.h"
#include "platform/program_path.h"
#include "protocol/document_origin.h"
#include "protocol/media_address.h"
#include "protocol/mem_protocol.h"
#include "protocol/mem_request.h"
#include "protocol/mem_url.h"
#include "protocol/response_head.h"
#include "shell/app_identity.h"
#include "shell/storage_identity.h"
#include "shell/window_options.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace {

namespace message {
constexpr const char* kCaption = "Vistrel Beta 0.8 (2011.08.25)";
constexpr const char* kStandalone = "I'am a standalone program";
constexpr const char* kNoProgramOpens = "No program on this computer can open the link ";
constexpr const char* kComServerWarning = "COM Server Warning";
constexpr const char* kActiveObjects =
    "There are still active COM objects in this application. Clients holding them may fail "
    "if it closes.\r\n\r\nAre you sure you want to close this application?";
}  // namespace message

std::string ownProgramPath(const char* argv0) {
  std::string path = vistrel::platform::runningProgramPath();
  return path.empty() ? argv0 : path;
}

std::string fileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The server module calls this whenever its lock count falls to 0; started
// for automation, the program then ends as its last client let go.
std::function<void()> lockCountFellToZero;

// Opens the program's own datafile as "default" and reads where the
// application starts.
std::string readHomeUrl(vistrel::app::DataCenter& dataCenter, const std::string& program) {
  mkfile::Storage* storage =
      dataCenter.databases().openDatabase(program, vistrel::protocol::kProgramNamespace,
                                          vistrel::store::OpenMode::ReadOnly, vistrel::store::PageTrust::OwnPages);
  if (!storage) return {};
  mkfile::View config = storage->view("box_config");
  return vistrel::store::readTextAt(config, "homeurl", 0);
}

// The window and the website data folder the application asks for in its
// main datafile; a program without one (or a damaged one, reported once it
// is loaded) gets the plain window and a folder named after itself.
vistrel::platform::gtk::MainWindowSettings appWindowSettings(const std::string& program,
                                                             const vistrel::text::CodePage& codePage) {
  using namespace vistrel;
  shell::WindowOptions options;
  std::string folder = shell::storageFolderName("", "", fileName(program));
  try {
    mkfile::Storage main = mkfile::Storage::open(program, mkfile::Mode::ReadOnly);
    if (main.viewCount() > 0) {
      options = shell::readWindowOptions(main.view("box_config"));
      folder = shell::storageFolderName(main, fileName(program), codePage);
    }
  } catch (const mkfile::Error&) {
  }
  for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()})
    shell::adoptOldDataFolder(base, fileName(program), folder);
  platform::gtk::MainWindowSettings settings;
  settings.caption = options.title.empty() ? message::kCaption : options.title;
  settings.captionFollowsTitle = options.titleFromPage;
  settings.width = options.width;
  settings.height = options.height;
  settings.resizable = options.resizable;
  settings.minWidth = options.minWidth;
  settings.minHeight = options.minHeight;
  settings.dataFolderName = std::string(shell::kDataParentFolder) + "/" + folder;
  return settings;
}

// What the application calls itself; a program without a datafile (or with
// a damaged one) keeps the runtime's identity.
vistrel::shell::AppIdentity appIdentity(const std::string& program) {
  try {
    mkfile::Storage main = mkfile::Storage::open(program, mkfile::Mode::ReadOnly);
    if (main.viewCount() > 0) return vistrel::shell::readAppIdentity(main);
  } catch (const mkfile::Error&) {
  }
  return {};
}

// The desktop groups windows, and finds their menu entry and icon, by the
// window class: the application's id, or "vistrel" (as GTK names a program
// of that name) for those without one. GTK gives the desktop the same name
// as the application id of the windows. Before gtk_init, which takes the
// program's name.
void nameProgram(const vistrel::shell::AppIdentity& identity) {
  g_set_prgname(identity.windowClass().c_str());
  if (!identity.name.empty()) g_set_application_name(identity.name.c_str());
}

// After gtk_init, which makes the class of the program's name capitalized,
// and before any window: an application's id is its class as it is.
void nameWindowClass(const vistrel::shell::AppIdentity& identity) {
  std::string windowClass = identity.windowClass();
  if (windowClass != vistrel::shell::kRuntimeWindowClass) gdk_set_program_class(windowClass.c_str());
}

bool carriesDatafile(const std::string& program) {
  mkfile::Storage whole = mkfile::Storage::open(program, mkfile::Mode::ReadOnly);
  return whole.viewCount() > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vistrel;
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::gtk::prepareWebEnvironment(app::wantsInspectorServers(args) || platform::gtk::inspectorWanted());
  std::string program = ownProgramPath(argv[0]);
  const text::CodePage& codePage = text::runtimeCodePage();

  // The one application state of the process: built before any window and
  // destroyed after it, which commits every registered datafile.
  platform::gtk::GtkUserInterface ui(codePage, program, message::kCaption);
  // While the audio player waits for its decoder, the window keeps running.
  app::DataCenter dataCenter(ui, codePage,
                             audio::defaultAudioPlatform([] { g_main_context_iteration(nullptr, FALSE); }));

  app::ServerSwitch server = app::findServerSwitch(args);
  // The program carries no type library, so registering and unregistering
  // the server end at their first step without touching anything.
  if (server == app::ServerSwitch::RegServer || server == app::ServerSwitch::UnregServer) return 0;

  if (server == app::ServerSwitch::Automation)
    lockCountFellToZero = [] {
      g_idle_add(
          [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    };

  std::unique_ptr<app::DevFolder> dev;
  std::string devHome;
  try {
    if (std::optional<app::DevSwitches> devSwitches = app::findDevSwitches(args)) {
      dev = std::make_unique<app::DevFolder>(*devSwitches, dataCenter.databases(), codePage);
      devHome = dev->start();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vistrel: %s\n", e.what());
    return 2;
  }

  shell::AppIdentity identity = appIdentity(dev ? dev->scratchPath() : program);
  nameProgram(identity);
  gtk_init(&argc, &argv);
  nameWindowClass(identity);
  // A Tahoma-like 8 point face for the window's own text; fontconfig picks
  // the nearest installed face when Tahoma is missing.
  g_object_set(gtk_settings_get_default(), "gtk-font-name", "Tahoma 8", nullptr);

  // The server: the protocol handler's class object, made available to the
  // process before any window exists. Every live handler object holds a lock
  // on the module, which the close check reads.
  com::ServerModule module;
  module.setOnLastUnlock([] {
    if (lockCountFellToZero) lockCountFellToZero();
  });
  com::ClassObjectTable classObjects;
  std::uint32_t classCookie = 0;
  {
    auto factory = protocol::createMemProtocolFactory(
        module,
        [&](std::string_view url, std::string body, std::string& response) {
          try {
            return dataCenter.handleRequest(url, std::move(body), response);
          } catch (const std::exception& e) {
            dataCenter.tell(e.what());
            return false;
          }
        },
        codePage);
    classObjects.registerClassObject(protocol::CLSID_MyBho, factory.get(), &classCookie);
  }

  // The browser side of the namespace registration: each mem: request of the
  // web view runs through a handler object made by the factory registered here.
  auto session = com::makeObject<protocol::SchemeSession>();
  // What it made of the request becomes a web server's answer.
  platform::gtk::MemRequestHandler answerRequest = [&](platform::WebRequest request) {
    com::IClassFactory* factory = session->factoryFor(protocol::kMemScheme);
    if (!request.body.empty()) {
      // A page that may not call the host is still served; its calls are answered and run nothing.
      if (!dataCenter.acceptsCallFrom(request.url, request.origin, request.referer, request.page)) {
        platform::logDiagnostic("refused a script call from " +
                                request.origin.value_or(request.referer.value_or(request.page.value_or("a page"))));
        return protocol::answerMemRequest(request, true, app::DataCenter::refusedCallAnswer());
      }
      // The body moves on: a large one is not held twice while the call runs.
      std::optional<std::string> handled;
      if (factory) handled = protocol::runMemRequest(*factory, request.url, true, std::move(request.body));
      return protocol::answerMemRequest(request, true, std::move(handled));
    }
    app::DataCenter::PageLoad load =
        dataCenter.routePageLoad(request.url, request.navigation, request.origin, request.referer, request.page);
    if (load.movedTo) return protocol::movedPageAnswer(*load.movedTo);
    std::optional<std::string> handled;
    if (factory && !load.url.empty()) {
      app::DataCenter::QuietPageLoads quiet(dataCenter, !load.tellUser);
      handled = protocol::runMemRequest(*factory, load.url, false, {});
    }
    platform::WebAnswer answer = protocol::answerMemRequest(request, false, std::move(handled));
    if (load.documentAtAppHost) protocol::keepFromShowing(answer.head);
    return answer;
  };
  // Every answer at a document host, a refusal too, keeps its pages in their own origin.
  platform::gtk::MemRequestHandler serve = [&](platform::WebRequest request) {
    bool forDocument = protocol::atDocumentHost(request.url);
    platform::WebAnswer answer = answerRequest(std::move(request));
    if (forDocument) protocol::keepInDocumentOrigin(answer.head);
    return answer;
  };
  // Stored media reaches the browser's media stack over loopback HTTP, found
  // as a page load finds it.
  protocol::LoopbackMedia media(
      [&](std::string_view memUrl) -> std::optional<std::string_view> {
        // Only a document's own pages hold a token that opens its namespace:
        // what they find wrong goes to the log.
        app::DataCenter::QuietPageLoads quiet(dataCenter, dataCenter.isDocumentNamespace(memUrl));
        try {
          return dataCenter.findPage(codePage.utf8ToAnsi(memUrl));
        } catch (const std::exception& e) {
          dataCenter.tell(e.what());
          return std::nullopt;
        }
      },
      [&](std::string_view memUrl) { return dataCenter.isDocumentNamespace(memUrl); });
  protocol::MemProtocolRegistration registration;

  bool damaged = false;  // the program's own datafile, said in a box
  {
    platform::gtk::MainWindowSettings settings = appWindowSettings(dev ? dev->scratchPath() : program, codePage);
    settings.automated = app::wantsWebDriver(args);
    settings.icon = identity.iconBytes;
    platform::gtk::TFormMain form(settings, codePage, serve);
    // Started by WebKitWebDriver: the window is what its sessions drive.
    std::unique_ptr<platform::gtk::WebDriverSessions> webDriver;
    if (settings.automated)
      webDriver = std::make_unique<platform::gtk::WebDriverSessions>(form, "vistrel", VISTREL_VERSION);
    ui.attachWindow(&form);
    form.setCloseCheck(
        [&] { return module.lockCount() <= 0 || ui.askYesNo(message::kComServerWarning, message::kActiveObjects); });
    registration.registerMemProtocol(classObjects, session.get());
    form.serveMedia(media);
    // The application's pages call faster through the bridge, answered as their POSTs are.
    platform::gtk::ScriptBridge bridge(webkit_web_view_get_user_content_manager(form.webView()), serve,
                                       [&] { return !form.hasSecondWindows(); });
    form.setClosedHandler([] { gtk_main_quit(); });
    form.setAudioLinkHandler([&](const std::string& url) { dataCenter.playAudio(url); });
    form.setDocumentPageTest(protocol::atDocumentHost);
    form.setUnopenedLinkTeller(
        [&](const std::string& uri) { ui.showMessage(message::kNoProgramOpens + codePage.utf8ToAnsi(uri)); });

    // The inspector keys work in every window, those the pages open included;
    // the console reaches stderr from all of them (they share the main view's scripts).
    if (dev || platform::gtk::inspectorWanted()) {
      platform::gtk::enableInspector(form.window(), form.webView());
      form.setSecondWindowHook(platform::gtk::enableInspector);
    }
    // A packed program's warnings and errors too: its users have stderr to
    // send with a bug report.
    platform::gtk::reportConsoleToStderr(form.webView(),
                                         dev ? platform::gtk::ConsoleLines::All : platform::gtk::consoleLinesWanted());
    // A change in the application folder shows at once: its files are
    // stored again and the page reloads.
    std::unique_ptr<platform::gtk::FolderWatcher> watcher;
    if (dev) {
      watcher = std::make_unique<platform::gtk::FolderWatcher>(dev->folder(), [&] {
        if (dev->refresh()) form.reload();
      });
      form.navigate(protocol::programFileUrl(devHome));
    } else {
      try {
        // A damaged datafile has been named to the user: the program is not
        // "standalone" then, and has nothing to show.
        bool whole = dataCenter.databases().loadAppendedDatabases(program);
        damaged = !whole;
        if (whole && !carriesDatafile(program))
          ui.showMessage(message::kStandalone);
        else if (whole)
          form.navigate(protocol::programFileUrl(readHomeUrl(dataCenter, program)));
      } catch (const std::exception& e) {
        ui.showMessage(e.what());
      }
    }

    if (!damaged) {
      form.show();
      // The sound libraries load once the start page has had a moment to come up.
      g_timeout_add_seconds(
          1,
          [](gpointer) -> gboolean {
            audio::startLoadingAudioModule();
            return G_SOURCE_REMOVE;
          },
          nullptr);
      if (form.isOpen()) gtk_main();
    }
    watcher.reset();
    registration.unregisterMemProtocol();
    form.unregisterMemProtocol();
    ui.attachWindow(nullptr);
  }
  classObjects.revokeAll();
  // A datafile that could not be saved (or was damaged) has been named in a message box.
  bool saved = dataCenter.finish();
  return saved && !damaged ? 0 : 1;
}
