// A GTK module the end-to-end tests load into the real program (GTK_MODULES) to run script
// in its web view, as a page of its own would. It watches PAGE_PROBE_DIR: a file request.js
// there is taken as the body of an async function run in the top-level document, and its
// outcome is written to result.json as {"value": ...} or {"error": "..."}.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

gchar* probe_dir = nullptr;

WebKitWebView* find_view() {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !found; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

void write_result(const gchar* json) {
  gchar* tmp = g_build_filename(probe_dir, "result.json.tmp", nullptr);
  gchar* path = g_build_filename(probe_dir, "result.json", nullptr);
  if (g_file_set_contents(tmp, json, -1, nullptr)) g_rename(tmp, path);
  g_free(tmp);
  g_free(path);
}

void on_done(GObject* view, GAsyncResult* res, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
  gchar* text = nullptr;
  if (value) {
    gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    text = g_strdup_printf("{\"value\": %s}", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  } else {
    gchar* escaped = g_strescape(error ? error->message : "unknown", nullptr);
    text = g_strdup_printf("{\"error\": \"%s\"}", escaped);
    g_free(escaped);
    g_clear_error(&error);
  }
  write_result(text);
  g_free(text);
}

gboolean poll_requests(gpointer) {
  gchar* path = g_build_filename(probe_dir, "request.js", nullptr);
  gchar* body = nullptr;
  WebKitWebView* view = find_view();
  if (view && g_file_get_contents(path, &body, nullptr, nullptr)) {
    g_unlink(path);
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_done, nullptr);
    g_free(body);
  }
  g_free(path);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  const gchar* dir = g_getenv("PAGE_PROBE_DIR");
  if (!dir) return;
  probe_dir = g_strdup(dir);
  g_timeout_add(50, poll_requests, nullptr);
}
