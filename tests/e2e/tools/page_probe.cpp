// A GTK module the end-to-end tests load into the real program (GTK_MODULES) to run script
// in its web view, as a page of its own would. It watches PAGE_PROBE_DIR: a file request.js
// there is taken as the body of an async function run in the top-level document, and its
// outcome is written to result.json as {"value": ...} or {"error": "..."}. Each navigation and
// new-window decision the web view asks of the program is appended to decisions.txt as its
// address, one a line, before the program answers it, so a test can wait until a refusal has
// been decided rather than for a while.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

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

gboolean record_decision(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 3) return TRUE;
  auto* decision = static_cast<WebKitPolicyDecision*>(g_value_get_object(&params[1]));
  const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  gchar* path = g_build_filename(probe_dir, "decisions.txt", nullptr);
  if (FILE* f = g_fopen(path, "a")) {
    std::fprintf(f, "%s\n", uri ? uri : "");
    std::fclose(f);
  }
  g_free(path);
  return TRUE;  // stays for every later emission
}

gboolean poll_requests(gpointer) {
  gchar* path = g_build_filename(probe_dir, "request.js", nullptr);
  gchar* body = nullptr;
  WebKitWebView* view = find_view();
  static bool hooked = false;
  if (view && !hooked) {
    // Hooks run before every handler, the program's own included, for every web view.
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                               record_decision, nullptr, nullptr);
    hooked = true;
  }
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
