#include "appshell/win32/webview.hpp"

#include <shlwapi.h>

#include <functional>

#include "appshell/base/utf8_path.hpp"
#include "appshell/base/wide_text.hpp"
#include "appshell/core/paths.hpp"
#include "appshell/win32/webview2_runtime.hpp"

namespace appshell::win32 {

using namespace webview2;

// What the web view's event handlers reach: they are the runtime's to release, possibly after
// the web view has been closed.
struct WebViewPage {
  Shell* shell = nullptr;
  std::string label;
  ComPtr<ICoreWebView2Environment> environment;
  bool closed = false;
};

namespace {

// Runs this thread's messages until `done`; false when the loop was told to quit meanwhile
// (the quit is left for the loop).
bool pump_until(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got < 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// Starts an asynchronous call of the runtime that answers with an object through a completion
// handler, and waits for the answer.
template <class Handler, class T>
HRESULT await_object(const IID& handlerIid, const std::function<HRESULT(Handler*)>& start,
                     ComPtr<T>& out) {
  struct State {
    bool done = false;
    HRESULT result = E_FAIL;
    ComPtr<T> value;
  };
  auto state = std::make_shared<State>();
  auto handler = make_handler<Handler>(handlerIid, [state](HRESULT result, T* value) -> HRESULT {
    state->result = result;
    state->value = ComPtr<T>::share(value);
    state->done = true;
    return S_OK;
  });
  if (const HRESULT hr = start(handler.get()); FAILED(hr)) return hr;
  if (!pump_until([&] { return state->done; })) return E_ABORT;
  out = state->value;
  if (SUCCEEDED(state->result) && !out) return E_POINTER;
  return state->result;
}

Error runtime_failure(std::string_view what, HRESULT hr) {
  return make_error(std::string(kRuntimeName) + " " + std::string(what) + ": " + hresult_text(hr) +
                    "; " + std::string(kGetRuntime));
}

// The web view refuses to be set up as the page needs (its scripts, its trust boundary).
Error setup_failure(std::string_view what, HRESULT hr) {
  return make_error("the web view cannot " + std::string(what) + ": " + hresult_text(hr));
}

std::string text_of(HRESULT hr, LPWSTR text) {
  return SUCCEEDED(hr) ? take_runtime_text(text) : "";
}

// Answers one request for an embedded page from the asset table, as the GTK backend does.
HRESULT serve(const WebViewPage& page, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (HRESULT hr = args->get_Request(request.put()); FAILED(hr) || !request) return hr;
  LPWSTR uri = nullptr;
  const HRESULT got = request->get_Uri(&uri);
  const AssetResponse answer = page.shell->serve(text_of(got, uri));

  ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  if (!body) return E_OUTOFMEMORY;
  const std::wstring headers = to_wide("Access-Control-Allow-Origin: " + answer.allowOrigin +
                                       "\r\nContent-Type: " + answer.contentType);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = page.environment->CreateWebResourceResponse(
      body.get(), answer.status, answer.status == 200 ? L"OK" : L"Internal Server Error",
      headers.c_str(), response.put());
  if (FAILED(made) || !response) return FAILED(made) ? made : E_POINTER;
  return args->put_Response(response.get());
}

// A navigation of the page or of one of its frames: anywhere but the embedded origin is
// cancelled before it leaves. Links meant for the outside open in the system browser through
// the shell facility's page script instead.
HRESULT guard_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  const HRESULT got = args->get_Uri(&uri);
  if (!is_embedded_page(text_of(got, uri))) return args->put_Cancel(TRUE);
  return S_OK;
}

}  // namespace

WebView::WebView(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webview,
                 std::shared_ptr<WebViewPage> page, HWND hwnd)
    : controller_(std::move(controller)),
      webview_(std::move(webview)),
      page_(std::move(page)),
      hwnd_(hwnd) {}

WebView::~WebView() {
  page_->closed = true;
  controller_->Close();
}

void WebView::fit_client_area() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  controller_->put_Bounds(client);
}

void WebView::parent_moved() { controller_->NotifyParentWindowPositionChanged(); }

void WebView::run_script(const std::string& script, UniqueFunction<void()> done) {
  auto finished = std::make_shared<UniqueFunction<void()>>(std::move(done));
  auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [finished](HRESULT, LPCWSTR) -> HRESULT {
        if (*finished) std::exchange(*finished, {})();
        return S_OK;
      });
  if (FAILED(webview_->ExecuteScript(to_wide(script).c_str(), handler.get())) && *finished)
    std::exchange(*finished, {})();
}

Result<void> WebViewFactory::start(const std::string& identifier) {
  if (environment_) return {};
  auto runtime = find_webview2_runtime();
  if (!runtime) return runtime.error();
  // The web view's own data (cache, storage) beside the product's logs.
  std::wstring dataFolder;
  if (auto dir = paths::local_data_dir())
    dataFolder = (*dir / path_from_utf8(identifier)).wstring();
  const HRESULT hr = await_object<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return runtime->create_environment(
            true, 0, dataFolder.empty() ? nullptr : dataFolder.c_str(), nullptr, handler);
      },
      environment_);
  if (FAILED(hr)) {
    environment_.reset();
    return runtime_failure("cannot start its environment", hr);
  }
  return {};
}

Result<std::unique_ptr<WebView>> WebViewFactory::create(Shell& shell, HWND hwnd,
                                                        const WindowSettings& s) {
  if (auto r = start(shell.context().config.identifier); !r) return r.error();
  ComPtr<ICoreWebView2Controller> controller;
  HRESULT hr = await_object<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        return environment_->CreateCoreWebView2Controller(hwnd, handler);
      },
      controller);
  if (FAILED(hr)) return runtime_failure("cannot create the web view", hr);
  ComPtr<ICoreWebView2> webview;
  if (hr = controller->get_CoreWebView2(webview.put()); FAILED(hr) || !webview)
    return runtime_failure("cannot create the web view", FAILED(hr) ? hr : E_POINTER);

  auto page = std::make_shared<WebViewPage>();
  page->shell = &shell;
  page->label = s.label;
  page->environment = environment_;
  auto view = std::make_unique<WebView>(controller, webview, page, hwnd);

  // Settings: scripts and the channel on, the zoom keys as configured, developer tools only as
  // configured or in a debug build, the default user agent unless one is given.
  ComPtr<ICoreWebView2Settings> settings;
  if (hr = webview->get_Settings(settings.put()); FAILED(hr) || !settings)
    return setup_failure("give its settings", FAILED(hr) ? hr : E_POINTER);
#ifdef NDEBUG
  constexpr bool kDevtoolsByDefault = false;
#else
  constexpr bool kDevtoolsByDefault = true;
#endif
  for (const HRESULT set :
       {settings->put_IsScriptEnabled(TRUE), settings->put_IsWebMessageEnabled(TRUE),
        settings->put_AreDevToolsEnabled(s.devtools.value_or(kDevtoolsByDefault)),
        settings->put_IsZoomControlEnabled(s.zoomHotkeysEnabled)}) {
    if (FAILED(set)) return setup_failure("take its settings", set);
  }
  if (s.userAgent) {
    auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
    if (!settings2) return setup_failure("set a user agent", E_NOINTERFACE);
    if (hr = settings2->put_UserAgent(to_wide(*s.userAgent).c_str()); FAILED(hr))
      return setup_failure("set a user agent", hr);
  }
  // With drag and drop on, drops are the shell's, which takes none: a dropped file or link
  // must not load in place of the page. Older runtimes have no such switch.
  if (s.dragDropEnabled) {
    if (auto controller4 = controller.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
      controller4->put_AllowExternalDrop(FALSE);
  }

  EventRegistrationToken token{};
  auto onRequest = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [page](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        return page->closed || !args ? S_OK : serve(*page, args);
      });
  auto onNavigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        return args ? guard_navigation(args) : S_OK;
      });
  auto onNewWindow = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        // Handled without a window of ours: none opens.
        return args ? args->put_Handled(TRUE) : S_OK;
      });
  auto onMessage = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [page](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        if (page->closed || !args) return S_OK;
        LPWSTR source = nullptr;
        const HRESULT gotSource = args->get_Source(&source);
        const std::string sourceText = text_of(gotSource, source);
        LPWSTR message = nullptr;
        // A message that is not a string is none of the channel's.
        if (const HRESULT got = args->TryGetWebMessageAsString(&message); FAILED(got)) return S_OK;
        const std::string text = take_runtime_text(message);
        if (FAILED(gotSource)) return S_OK;
        page->shell->on_message(text, WebviewHandle{page->label, page->label, sourceText});
        return S_OK;
      });
  const std::wstring filter = to_wide(std::string(kOrigin) + "/*");
  if (hr = webview->add_WebResourceRequested(onRequest.get(), &token); FAILED(hr))
    return setup_failure("serve the embedded pages", hr);
  if (hr = webview->AddWebResourceRequestedFilter(filter.c_str(),
                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(hr))
    return setup_failure("serve the embedded pages", hr);
  if (hr = webview->add_NavigationStarting(onNavigation.get(), &token); FAILED(hr))
    return setup_failure("guard its navigations", hr);
  if (hr = webview->add_FrameNavigationStarting(onNavigation.get(), &token); FAILED(hr))
    return setup_failure("guard its frames' navigations", hr);
  if (hr = webview->add_NewWindowRequested(onNewWindow.get(), &token); FAILED(hr))
    return setup_failure("refuse new windows", hr);
  if (hr = webview->add_WebMessageReceived(onMessage.get(), &token); FAILED(hr))
    return setup_failure("carry the page's messages", hr);

  // The page scripts carry the channel's key: the runtime runs them in every frame of every
  // origin, so they check for themselves that they are in a top-level embedded document. They
  // are in place before the first navigation.
  struct Added {
    bool done = false;
    HRESULT result = E_FAIL;
  };
  auto added = std::make_shared<Added>();
  auto onAdded = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [added](HRESULT result, LPCWSTR) -> HRESULT {
        added->result = result;
        added->done = true;
        return S_OK;
      });
  const std::wstring script = to_wide(embedded_top_level_only(shell.page_init_script(s.label)));
  hr = webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), onAdded.get());
  if (SUCCEEDED(hr)) hr = pump_until([&] { return added->done; }) ? added->result : E_ABORT;
  if (FAILED(hr)) return setup_failure("take the page scripts", hr);

  view->fit_client_area();
  controller->put_IsVisible(s.visible);
  if (s.focus) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  if (hr = webview->Navigate(to_wide(page_url(s.url)).c_str()); FAILED(hr))
    return setup_failure("load its page", hr);
  return view;
}

}  // namespace appshell::win32
