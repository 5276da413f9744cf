// TFormMain: the GTK window and the WebKit view that shows the application's pages.
#include "platform/gtk/main_window.h"

namespace vistrel::platform::gtk {

namespace {

// The program icon: a blue tile with a white "V", drawn here so that the
// program file needs no icon resource beside it.
GdkPixbuf* programIcon() {
  constexpr int kSize = 32;
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize);
  gdk_pixbuf_fill(icon, 0x2f6db5ff);
  guchar* pixels = gdk_pixbuf_get_pixels(icon);
  int stride = gdk_pixbuf_get_rowstride(icon);
  for (int y = 6; y < 26; ++y) {
    int inset = 6 + (y - 6) * 9 / 20;  // the two strokes meet at the bottom
    for (int x : {inset, inset + 1, inset + 2, kSize - 1 - inset, kSize - 2 - inset, kSize - 3 - inset}) {
      guchar* p = pixels + y * stride + x * 4;
      p[0] = p[1] = p[2] = 0xff;
    }
  }
  return icon;
}

// The sizes of the application's icon the window offers: what window lists,
// task switchers and title bars pick from.
constexpr int kAppIconSizes[] = {128, 64, 48, 32, 16};

void askForLargestSize(GdkPixbufLoader* loader, int, int, gpointer) {
  gdk_pixbuf_loader_set_size(loader, kAppIconSizes[0], kAppIconSizes[0]);
}

// The application's icon in those sizes (a vector one drawn at the largest),
// or null when the bytes are not an image the loaders know.
GList* appIcons(const std::string& image) {
  if (image.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(askForLargestSize), nullptr);
  bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.data()), image.size(), nullptr);
  read = gdk_pixbuf_loader_close(loader, nullptr) && read;
  GdkPixbuf* largest = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GList* icons = nullptr;
  if (largest)
    for (int size : kAppIconSizes)
      icons = g_list_append(icons, gdk_pixbuf_scale_simple(largest, size, size, GDK_INTERP_BILINEAR));
  g_object_unref(loader);
  return icons;
}

WebKitWebsiteDataManager* websiteDataManager(const std::string& folderName) {
  if (folderName.empty()) return webkit_website_data_manager_new_ephemeral();
  gchar* data = g_build_filename(g_get_user_data_dir(), folderName.c_str(), nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), folderName.c_str(), nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  return manager;
}

void applyWindowState(GtkWindow* window, WindowState state) {
  switch (state) {
    case WindowState::Maximized:
      // Window managers refuse to maximize a window that cannot be resized.
      gtk_window_set_resizable(window, TRUE);
      gtk_window_maximize(window);
      break;
    case WindowState::Normal:
      gtk_window_deiconify(window);
      gtk_window_unmaximize(window);
      break;
    case WindowState::Minimized:
      gtk_window_iconify(window);
      break;
  }
}

}  // namespace

TFormMain::TFormMain(const MainWindowSettings& settings, const text::CodePage& codePage, MemRequestHandler handler)
    : codePage_(codePage), startCaption_(settings.caption), caption_(settings.caption), resizable_(settings.resizable) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, codePage_.ansiToUtf8(caption_).c_str());
  // Every window of the program, dialogs included, shows the same icon.
  if (GList* icons = appIcons(settings.icon)) {
    gtk_window_set_icon_list(window_, icons);
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  } else {
    GdkPixbuf* icon = programIcon();
    gtk_window_set_icon(window_, icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  WebKitWebsiteDataManager* data = websiteDataManager(settings.dataFolderName);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  scheme_ = std::make_unique<MemScheme>(context_, codePage_, std::move(handler));

  // Automation is allowed before the view is made: a view is controlled by
  // automation from its construction or never.
  if (settings.automated) webkit_web_context_set_automation_allowed(context_, TRUE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "is-controlled-by-automation",
                                       gboolean(settings.automated), nullptr));
  WebKitSettings* web = webkit_web_view_get_settings(view_);
  // Pages without a <meta charset> decode as they did on the machines they
  // were written on: in the runtime's code page.
  webkit_settings_set_default_charset(web, codePage_.name().c_str());

  if (settings.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.minWidth ? settings.minWidth : -1,
                                settings.minHeight ? settings.minHeight : -1);
    gtk_window_set_default_size(window_, settings.width, settings.height);
  } else {
    // A fixed frame: the window keeps the browser's size, and only a script
    // (maximize) lets it grow.
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.width, settings.height);
  }
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
  // A WebDriver closing the window (or ending its session) closes it as the user would.
  if (settings.automated) g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);
  if (settings.captionFollowsTitle) g_signal_connect(view_, "notify::title", G_CALLBACK(onTitleChanged), this);
  pages_ = std::make_unique<AppPages>(window_, view_, [this](const std::string& uri) { playAudioLink(uri); });
}

TFormMain::~TFormMain() {
  if (closeSource_) g_source_remove(closeSource_);
  pages_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
  }
  scheme_.reset();
  if (context_) g_object_unref(context_);
}

void TFormMain::navigate(const std::string& url) {
  if (view_) webkit_web_view_load_uri(view_, codePage_.ansiToUtf8(url).c_str());
}

void TFormMain::show() {
  if (window_) gtk_widget_show_all(GTK_WIDGET(window_));
}

WebKitWebView* TFormMain::openBlankWindow() { return pages_ ? pages_->openBlankWindow() : nullptr; }

GtkWindow* TFormMain::callingSecondWindow() const {
  WebKitWebView* caller = MemScheme::callingView();
  if (!pages_ || !caller || caller == view_) return nullptr;
  return pages_->windowOf(caller);
}

std::string TFormMain::caption() const {
  if (GtkWindow* second = callingSecondWindow()) {
    const char* title = gtk_window_get_title(second);
    return codePage_.utf8ToAnsi(title ? title : "");
  }
  return caption_;
}

void TFormMain::setCaption(std::string_view caption) {
  if (GtkWindow* second = callingSecondWindow()) {
    gtk_window_set_title(second, codePage_.ansiToUtf8(caption).c_str());
    return;
  }
  showCaption(caption);
}

void TFormMain::showCaption(std::string_view caption) {
  caption_ = caption;
  if (window_) gtk_window_set_title(window_, codePage_.ansiToUtf8(caption_).c_str());
}

void TFormMain::onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* form = static_cast<TFormMain*>(self);
  // A document's page names no window of the application's: message boxes
  // take their title from the caption.
  const char* title = form->pages_->showsDocumentPage(view) ? nullptr : webkit_web_view_get_title(view);
  form->showCaption(title && *title ? form->codePage_.utf8ToAnsi(title) : form->startCaption_);
}

WindowState TFormMain::windowState() const {
  GtkWindow* second = callingSecondWindow();
  if (!second) return state_;
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(second));
  GdkWindowState now = shown ? gdk_window_get_state(shown) : GdkWindowState{};
  if (now & GDK_WINDOW_STATE_ICONIFIED) return WindowState::Minimized;
  if (now & GDK_WINDOW_STATE_MAXIMIZED) return WindowState::Maximized;
  return WindowState::Normal;
}

void TFormMain::setWindowState(WindowState state) {
  if (GtkWindow* second = callingSecondWindow())
    applyWindowState(second, state);
  else if (window_)
    applyWindowState(window_, state);
}

void TFormMain::requestClose() {
  if (!window_ || closeSource_) return;
  // A script asks for this inside its own request: the window closes once
  // the answer is out and the main loop runs again.
  closeSource_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* form = static_cast<TFormMain*>(self);
        form->closeSource_ = 0;
        if (form->window_) gtk_window_close(form->window_);
        return G_SOURCE_REMOVE;
      },
      this);
}

// Closes as the user would, once the signal is over. Not later: closing
// a turn of the main loop after that made the driver's quit fail now and
// then with "no such window".
void TFormMain::onViewClose(WebKitWebView*, gpointer self) {
  auto* form = static_cast<TFormMain*>(self);
  if (form->window_) gtk_window_close(form->window_);
}

gboolean TFormMain::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* form = static_cast<TFormMain*>(self);
  return !form->closeCheck_ || form->closeCheck_() ? FALSE : TRUE;
}

void TFormMain::onDestroy(GtkWidget*, gpointer self) {
  auto* form = static_cast<TFormMain*>(self);
  form->pages_.reset();  // second windows close with the main one
  form->window_ = nullptr;
  form->view_ = nullptr;
  if (form->closed_) form->closed_();
}

gboolean TFormMain::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* form = static_cast<TFormMain*>(self);
  GdkWindowState now = event->new_window_state;
  if (now & GDK_WINDOW_STATE_ICONIFIED)
    form->state_ = WindowState::Minimized;
  else if (now & GDK_WINDOW_STATE_MAXIMIZED)
    form->state_ = WindowState::Maximized;
  else
    form->state_ = WindowState::Normal;
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && !(now & GDK_WINDOW_STATE_MAXIMIZED))
    gtk_window_set_resizable(form->window_, form->resizable_);  // back to the fixed frame, if it was one
  return FALSE;
}

void TFormMain::playAudioLink(const std::string& uri) {
  if (audioLinkHandler_) audioLinkHandler_(codePage_.utf8ToAnsi(uri));
}

}  // namespace vistrel::platform::gtk
