// The cheapest WebKitGTK window that shows the built page: files read from disk through a
// custom scheme, a stub page API that only posts messages, no host behind it. Prints
// "<realtime µs> <message>" for every channel message so that run.py can time the start-up
// of the real program against it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Enough of the page API for the page to reach its first calls; replies never come.
constexpr const char* kStubApi = R"JS(
(function () {
  let next = 1;
  const ignore = () => {};
  Object.defineProperty(window, "__APPSHELL_INTERNALS__", {
    value: Object.freeze({
      invoke(cmd, args = {}, options) {
        const message = { cmd, callback: next++, error: next++, options, payload: args };
        window.webkit.messageHandlers.appshell.postMessage(JSON.stringify(message));
        return new Promise(ignore);
      },
      transformCallback: () => next++,
      unregisterCallback: ignore,
      runCallback: ignore,
      listen: () => ignore,
      emitEvent: ignore,
      metadata: Object.freeze({
        currentWindow: Object.freeze({ label: "main" }),
        currentWebview: Object.freeze({ label: "main" }),
      }),
    }),
  });
})();
)JS";

// The type comes from the extension alone, compared case-sensitively. For example, "app.JS" or
// "logo.webp" falls through to "application/octet-stream".
const char* content_type(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& root = *static_cast<const std::filesystem::path*>(data);
  std::string rel = webkit_uri_scheme_request_get_path(request);
  // An empty path or a bare "/" gets the entry page, the same one main loads.
  if (rel.empty() || rel == "/") rel = "/index.html";
  // The path is taken to begin with a slash, and substr(1) drops it. A std::filesystem join with
  // an absolute right-hand side would replace root altogether.
  const std::filesystem::path file = root / rel.substr(1);
  gchar* body = nullptr;
  gsize size = 0;
  // A request path containing ".." anywhere, or a file that cannot be read, ends the request with
  // a not-found GIO error. The ".." test looks at the request text before any file is opened.
  if (rel.find("..") != std::string::npos ||
      !g_file_get_contents(file.c_str(), &body, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    // Returning here keeps this request from also being finished by the success branch below.
    return;
  }
  // The stream takes over body and frees it with g_free, so body is not freed here. The same size
  // is passed on as the response length.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(file));
  g_object_unref(stream);
}

// Runs once per postMessage to the "appshell" handler. The time is read first, so turning the
// message into text is not part of the measured moment. Each line is the microsecond wall-clock
// time, a space, then the JSON string the stub built.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  const gint64 now = g_get_real_time();
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::printf("%lld %s\n", static_cast<long long>(now), text);
  // When stdout is a pipe it is fully buffered, so without this flush the timing reader would get
  // lines late or only at exit.
  std::fflush(stdout);
  // jsc_value_to_string hands back a newly allocated string, released with g_free.
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the built page folder, is accepted. The check runs before gtk_init, so
  // any GTK option on the command line also trips it and exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WEB_DIST_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  // The scheme is registered on a context of this program's own, before any view exists. No
  // destroy notify is given because root is owned by main.
  webkit_web_context_register_uri_scheme(context, "appshell", serve,
                                         const_cast<std::filesystem::path*>(&root), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets pages served from it be treated as a secure
  // origin and take part in CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, "appshell");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "appshell");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script goes into the top frame at document start, so __APPSHELL_INTERNALS__ exists before
  // any page script runs and makes its first call.
  WebKitUserScript* script =
      webkit_user_script_new(kStubApi, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The "::appshell" detail ties this callback to the handler name registered next. That name is
  // the one the stub posts to.
  g_signal_connect(content, "script-message-received::appshell", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "appshell");

  // The context and the content manager are given as construction properties, so the view uses
  // them from its first load.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 500);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The load is requested before the window is shown, but neither happens until gtk_main runs the
  // loop.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "appshell://localhost/index.html");
  gtk_widget_show_all(window);
  // Blocks until the window's destroy signal calls gtk_main_quit; only then is the context
  // released.
  gtk_main();
  g_object_unref(context);
  return 0;
}
