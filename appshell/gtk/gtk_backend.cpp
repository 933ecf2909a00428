#include "appshell/gtk/gtk_backend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "appshell/core/assets.hpp"
#include "appshell/core/paths.hpp"
#include "appshell/log/log.hpp"

namespace appshell::gtk {
namespace {

constexpr std::string_view kLogTarget = "appshell::gtk";

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct PressEvent {
  int button = 1;
  int rootX = 0;
  int rootY = 0;
  guint32 time = GDK_CURRENT_TIME;
};

// GTK draws a drop shadow only around a window whose decorations it draws itself, and only where
// the screen can show it: composited, with an alpha visual and, on X11, a window manager that
// keeps the shadow out of the window's placement (_GTK_FRAME_EXTENTS). Elsewhere it would draw a
// solid frame instead, so there the window stays plainly frameless.
bool screen_shows_client_shadow(GdkScreen* screen) {
  if (!gdk_screen_is_composited(screen) || !gdk_screen_get_rgba_visual(screen)) return false;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(screen,
                                               gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS"));
#endif
  return true;
}

// A frameless window that keeps its shadow gets GTK's own decorations with a title bar that is
// never shown: GTK draws the shadow around the content and nothing above it. True when it does.
bool set_frame(GtkWindow* window, const WindowSettings& s) {
  if (s.decorations || !s.shadow || !screen_shows_client_shadow(gtk_window_get_screen(window))) {
    gtk_window_set_decorated(window, s.decorations);
    return false;
  }
  GtkWidget* titlebar = gtk_event_box_new();
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(window, titlebar);
  return true;
}

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(std::string label, GtkWidget* window, WebKitWebView* view, bool clientShadow)
      : label_(std::move(label)), window_(window), view_(view), clientShadow_(clientShadow) {}

  const std::string& label() const override { return label_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  void record_press(const GdkEventButton* e) {
    press_ = {static_cast<int>(e->button), static_cast<int>(e->x_root), static_cast<int>(e->y_root),
              e->time};
  }

  void minimize() override { gtk_window_iconify(gtk_window()); }
  void close() override { gtk_window_close(gtk_window()); }
  void start_dragging() override {
    gtk_window_begin_move_drag(gtk_window(), press_.button, press_.rootX, press_.rootY,
                               press_.time);
  }
  void toggle_maximize() override {
    if (gtk_window_is_maximized(gtk_window()))
      gtk_window_unmaximize(gtk_window());
    else
      gtk_window_maximize(gtk_window());
  }
  std::optional<Monitor> current_monitor() override {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow) return std::nullopt;
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gdk_window_get_display(gdkWindow), gdkWindow);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor m;
    if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
    m.position = {area.x * scale, area.y * scale};
    m.size = {static_cast<std::uint32_t>(area.width * scale),
              static_cast<std::uint32_t>(area.height * scale)};
    m.scaleFactor = scale;
    return m;
  }
  PhysicalSize outer_size() override {
    // The margins that hold a client-side shadow are not part of the window, as a system
    // shadow is not: the frameless window is then just its content.
    if (clientShadow_) return inner_size();
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow) return {};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkWindow, &frame);
    const int scale = gdk_window_get_scale_factor(gdkWindow);
    return {static_cast<std::uint32_t>(frame.width * scale),
            static_cast<std::uint32_t>(frame.height * scale)};
  }
  PhysicalSize inner_size() override {
    const int scale = gtk_widget_get_scale_factor(window_);
    return {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale),
            static_cast<std::uint32_t>(gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * scale)};
  }
  PhysicalPosition outer_position() override {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow) return {};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkWindow, &frame);
    if (clientShadow_) {
      int left = 0, top = 0;
      gtk_widget_translate_coordinates(GTK_WIDGET(view_), window_, 0, 0, &left, &top);
      frame.x += left;
      frame.y += top;
    }
    const int scale = gdk_window_get_scale_factor(gdkWindow);
    return {frame.x * scale, frame.y * scale};
  }
  void set_always_on_top(bool on) override { gtk_window_set_keep_above(gtk_window(), on); }
  void set_position(PhysicalPosition p) override {
    const int scale = gtk_widget_get_scale_factor(window_);
    gtk_window_move(gtk_window(), static_cast<int>(std::lround(double(p.x) / scale)),
                    static_cast<int>(std::lround(double(p.y) / scale)));
  }

 private:
  std::string label_;
  GtkWidget* window_;  // owned by GTK until destroyed
  WebKitWebView* view_;
  bool clientShadow_;
  PressEvent press_;
};

class GtkBackend final : public Backend {
 public:
  void post_main(UniqueFunction<void()> work) override {
    auto box = std::make_unique<UniqueFunction<void()>>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          // Nothing may unwind through the main loop; work that answers a call settles it
          // itself (settle_on_throw), so what is left here can only be reported.
          try {
            (*static_cast<UniqueFunction<void()>*>(data))();
          } catch (const std::exception& e) {
            std::fprintf(stderr, "error in main-thread work: %s\n", e.what());
          } catch (...) {
            std::fprintf(stderr, "error in main-thread work\n");
          }
          return G_SOURCE_REMOVE;
        },
        box.release(), [](gpointer data) { delete static_cast<UniqueFunction<void()>*>(data); });
  }

  void eval(std::string_view webviewLabel, const std::string& script) override {
    if (auto it = windows_.find(std::string(webviewLabel)); it != windows_.end())
      run_script(it->second->view(), script);
  }
  void eval_all(const std::string& script) override {
    for (auto& [label, window] : windows_) run_script(window->view(), script);
  }
  void eval_then(std::string_view webviewLabel, const std::string& script,
                 UniqueFunction<void()> done) override {
    auto it = windows_.find(std::string(webviewLabel));
    if (it == windows_.end()) return;  // `done` runs as it is dropped
    auto box = std::make_unique<UniqueFunction<void()>>(std::move(done));
    webkit_web_view_evaluate_javascript(
        it->second->view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
        nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<UniqueFunction<void()>> finished(
              static_cast<UniqueFunction<void()>*>(data));
          GError* error = nullptr;
          if (JSCValue* value =
                  webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
            g_object_unref(value);
          if (error) g_error_free(error);
          (*finished)();
        },
        box.release());
  }

  Result<void> create_window(const WindowSettings& settings) override;

  Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void run(Shell& shell) override {
    shell_ = &shell;
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkBackend*>(data);
          self->shell_->on_ready();
          if (self->shell_->startup_failure() || self->windows_.empty()) gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        this);
    // A log-out, Ctrl+C or a closed terminal ends the program the way a closed window does,
    // so the facilities end what the page started. GLib runs these from the loop, not from
    // the signal handler.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(signal, &GtkBackend::on_signal, this);
    gtk_main();
  }

 private:
  static void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  WebKitWebContext* web_context();
  static void serve(WebKitURISchemeRequest* request, gpointer data);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static void on_destroy(GtkWidget* widget, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer);
  static gboolean on_signal(gpointer data);

  Shell* shell_ = nullptr;
  GPtr<WebKitWebContext> webContext_;
  std::map<std::string, std::unique_ptr<GtkWindowImpl>, std::less<>> windows_;
};

WebKitWebContext* GtkBackend::web_context() {
  if (webContext_) return webContext_.get();
  // The web view keeps its data in the local application-data folder named after the
  // product's identifier.
  std::string base;
  if (auto dir = paths::local_data_dir())
    base = (*dir / shell_->context().config.identifier).string();
  GPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", base.empty() ? nullptr : base.c_str(), "base-cache-directory",
      base.empty() ? nullptr : (base + "/cache").c_str(), nullptr));
  webContext_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_register_uri_scheme(webContext_.get(), std::string(kScheme).c_str(),
                                         &GtkBackend::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());
  return webContext_.get();
}

void GtkBackend::serve(WebKitURISchemeRequest* request, gpointer data) {
  const AssetResponse answer =
      static_cast<GtkBackend*>(data)->shell_->serve(webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allowOrigin.c_str());
  soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void GtkBackend::on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                            gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  auto* self = static_cast<GtkBackend*>(data);
  for (auto& [label, window] : self->windows_) {
    if (webkit_web_view_get_user_content_manager(window->view()) != manager) continue;
    const char* uri = webkit_web_view_get_uri(window->view());
    WebviewHandle source{label, label, uri ? uri : ""};
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    self->shell_->on_message(text, source);
    g_free(text);
    return;
  }
}

// The web view shows only the embedded origin: a navigation anywhere else, in any frame, and
// every new window are refused. Links meant for the outside open in the system browser
// through the shell facility's page script instead.
gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_embedded_page(uri)) return FALSE;
  } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkBackend::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->record_press(event);
  return FALSE;
}

void GtkBackend::on_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
    if (GTK_WIDGET(it->second->gtk_window()) == widget) {
      self->windows_.erase(it);
      break;
    }
  }
  if (self->windows_.empty()) gtk_main_quit();
}

// The page's web process has gone (killed, out of memory): the window would keep its last
// picture for good and answer nothing. The page is loaded again, but first every child the old
// page started is ended: the new page knows nothing of them and shows each application as not
// installed or stopped, which is then true, so a click cannot start a second install or
// server beside one still running.
void GtkBackend::on_web_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                                                                       : "was terminated";
  log::error(kLogTarget, std::string("the page's web process ") + why +
                             "; ending the children the page started and loading the page again");
  static_cast<GtkBackend*>(data)->shell_->end_page_children();
  webkit_web_view_reload(view);
}

gboolean GtkBackend::on_signal(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->windows_.empty()) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }
  // Destroying each window ends the loop through on_destroy, as a closed window does.
  std::vector<GtkWidget*> windows;
  for (auto& [label, window] : self->windows_) windows.push_back(GTK_WIDGET(window->gtk_window()));
  for (GtkWidget* window : windows) gtk_widget_destroy(window);
  return G_SOURCE_CONTINUE;
}

Result<void> GtkBackend::create_window(const WindowSettings& s) {
  GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string init = shell_->page_init_script(s.label);
  // The script carries the channel's key: top-level documents of the embedded origin only.
  const std::string embedded = std::string(kOrigin) + "/*";
  const char* const allowList[] = {embedded.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(content.get(), "script-message-received::appshell",
                   G_CALLBACK(&GtkBackend::on_message), this);
  webkit_user_content_manager_register_script_message_handler(content.get(), "appshell");

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                            "user-content-manager", content.get(), nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(&GtkBackend::on_web_process_terminated), this);
  // With drag and drop on, drops are the shell's, which takes none: a dropped link or file
  // must not load in place of the page.
  if (s.dragDropEnabled) gtk_drag_dest_unset(GTK_WIDGET(view));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
  if (s.userAgent) webkit_settings_set_user_agent(settings, s.userAgent->c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  const bool clientShadow = set_frame(GTK_WINDOW(window), s);
  gtk_window_set_resizable(GTK_WINDOW(window), s.resizable);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(s.width),
                              static_cast<int>(s.height));
  if (!s.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(s.width),
                                static_cast<int>(s.height));
  gtk_window_set_keep_above(GTK_WINDOW(window), s.alwaysOnTop);
  gtk_window_set_keep_below(GTK_WINDOW(window), s.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), s.skipTaskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), s.focus);
  if (s.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (s.x && s.y)
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(*s.x), static_cast<int>(*s.y));
  if (const auto& icon = shell_->context().defaultWindowIcon) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto impl = std::make_unique<GtkWindowImpl>(s.label, window, view, clientShadow);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkBackend::on_press), impl.get());
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);
  windows_.emplace(s.label, std::move(impl));

  webkit_web_view_load_uri(view, page_url(s.url).c_str());
  if (s.visible) gtk_widget_show_all(window);
  if (s.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (s.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  return {};
}

log::Level glib_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::Info;
  return log::Level::Debug;
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize count,
                             gpointer user_data) {
  if (!log::installed()) return g_log_writer_default(flags, fields, count, user_data);
  const char* domain = nullptr;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    if (value == nullptr) continue;
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      domain = value;
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = fields[i].length < 0
                    ? std::string_view(value)
                    : std::string_view(value, static_cast<std::size_t>(fields[i].length));
    }
  }
  // Every level is recorded, debug and info included, whatever G_MESSAGES_DEBUG says.
  log::record(glib_level(flags), domain != nullptr ? std::string_view(domain) : "glib", message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() {
  // GLib takes one writer per process; while no logger is installed it writes as before.
  static std::once_flag route;
  std::call_once(route, [] { g_log_set_writer_func(glib_writer, nullptr, nullptr); });
}

Result<std::unique_ptr<Backend>> make_backend() {
  route_glib_log();
  if (!gtk_init_check(nullptr, nullptr))
    return make_error("failed to initialise GTK: cannot open display");
  return std::unique_ptr<Backend>(std::make_unique<GtkBackend>());
}

}  // namespace appshell::gtk
