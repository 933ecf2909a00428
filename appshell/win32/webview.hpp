#pragma once
// The web view of a Win32 window, on the installed WebView2 Runtime: the embedded pages served
// from the asset table, the page scripts in each top-level document of the embedded origin, the
// page channel both ways, and every other origin kept out. Windows build only; main thread only.
#include <windows.h>

#include <memory>
#include <string>

#include "appshell/base/result.hpp"
#include "appshell/base/unique_function.hpp"
#include "appshell/core/shell.hpp"
#include "appshell/win32/com.hpp"
#include "appshell/win32/webview2.hpp"

namespace appshell::win32 {

struct WebViewPage;

// What the window does when the runtime's processes fail: posted to the window (wParam one of
// PageRecovery) so that it runs after the runtime's event handler has returned.
inline constexpr UINT kRecoverPage = WM_APP + 1;
enum class PageRecovery : WPARAM {
  Reload = 1,    // the same web view loads its page again
  Recreate = 2,  // the web view is gone: a new environment and web view, and the page
};

// The reason phrase of an HTTP status ("OK", "Not Found", …); empty for one we never send.
const wchar_t* http_reason_phrase(int status);

class WebView {
 public:
  WebView(ComPtr<webview2::ICoreWebView2Controller> controller,
          ComPtr<webview2::ICoreWebView2> webview, std::shared_ptr<WebViewPage> page, HWND hwnd);
  // Closes the web view: its events stop, its page ends.
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Fills the window's client area again (after a resize or a change of scale).
  void fit_client_area();
  // The window moved: the runtime places its pop-ups (menus, pickers) from this.
  void parent_moved();
  // Runs `script` in the page; `done` (if any) once the page has run it or could not.
  void run_script(const std::string& script, UniqueFunction<void()> done = {});
  // Keys go to the page.
  void focus();
  // Loads the page again in the same web view.
  void reload();
  // The environment the web view was made in.
  webview2::ICoreWebView2Environment* environment() const;

 private:
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> webview_;
  std::shared_ptr<WebViewPage> page_;
  HWND hwnd_;
};

// Makes web views. The first one finds the runtime and makes its environment, which keeps its
// data in the local application-data folder named after the product's identifier. Failures
// name what failed in the system's words, and how a user gets the runtime where it is missing.
// Each wait for the runtime ends after 30 s (APPSHELL_WEBVIEW2_WAIT_SECONDS, in whole seconds,
// sets another bound), failing with a text that names what did not answer.
class WebViewFactory {
 public:
  // Finds the runtime and makes its environment, once; what `create` needs first. Runs this
  // thread's messages until the runtime has answered.
  Result<void> start(const std::string& identifier);
  // The web view of `settings` on `hwnd`, loading its page. Runs this thread's messages until
  // the runtime has made it, or failed.
  Result<std::unique_ptr<WebView>> create(Shell& shell, HWND hwnd, const WindowSettings& settings);
  // The runtime's browser process behind `view` has gone: the next web view needs a new
  // environment (unless another web view made one already).
  void forget_environment_of(const WebView& view);

 private:
  ComPtr<webview2::ICoreWebView2Environment> environment_;
};

}  // namespace appshell::win32
