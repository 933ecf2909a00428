#include "appshell/win32/webview.hpp"

#include <shlwapi.h>

#include <chrono>
#include <functional>
#include <optional>

#include "appshell/base/utf8_path.hpp"
#include "appshell/base/wide_text.hpp"
#include "appshell/core/paths.hpp"
#include "appshell/log/log.hpp"
#include "appshell/win32/webview2_runtime.hpp"

namespace appshell::win32 {

using namespace webview2;

// What the web view's event handlers reach: they are the runtime's to release, possibly after
// the web view has been closed.
struct WebViewPage {
  Shell* shell = nullptr;
  std::string label;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  bool closed = false;
  // The runtime closed the web view with its browser process: it takes no Close any more.
  bool browserExited = false;
  // When the page was last reported unresponsive, while that lasts.
  std::optional<std::chrono::steady_clock::time_point> unresponsiveSince;
};

namespace {

constexpr std::string_view kLogTarget = "appshell::win32";

// How long start-up waits for each answer of the runtime.
constexpr std::chrono::seconds kStartupWait{30};
// What a wait that ran out stands for: the runtime did not answer.
constexpr HRESULT kNoAnswer = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

std::chrono::seconds startup_wait() {
  wchar_t text[16] = {};
  const DWORD n = GetEnvironmentVariableW(L"APPSHELL_WEBVIEW2_WAIT_SECONDS", text, 16);
  if (n == 0 || n >= 16) return kStartupWait;
  const long seconds = std::wcstol(text, nullptr, 10);
  return seconds > 0 ? std::chrono::seconds(seconds) : kStartupWait;
}

// Runs this thread's messages until `done`: S_OK; E_ABORT when the loop was told to quit
// meanwhile (the quit is left for the loop); kNoAnswer once the start-up bound has passed.
HRESULT pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + startup_wait();
  MSG msg;
  while (!done()) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return kNoAnswer;
      MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return E_ABORT;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return S_OK;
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
  if (const HRESULT hr = pump_until([&] { return state->done; }); FAILED(hr)) return hr;
  out = state->value;
  if (SUCCEEDED(state->result) && !out) return E_POINTER;
  return state->result;
}

// Answers that say the runtime's files are not there (the platform's loader answers a missing
// runtime with the first).
bool runtime_missing(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
         hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

// `who` could not `what`: in the system's words, or that it did not answer in time.
std::string failure_text(std::string_view who, std::string_view what, HRESULT hr) {
  if (hr == kNoAnswer) {
    return std::string(who) + " did not answer within " + std::to_string(startup_wait().count()) +
           " s when asked to " + std::string(what);
  }
  return std::string(who) + " cannot " + std::string(what) + ": " + hresult_text(hr);
}

// The runtime failed to start or to make a web view; how to get it only where it is missing.
Error runtime_failure(std::string_view what, HRESULT hr) {
  std::string text = failure_text(kRuntimeName, what, hr);
  if (runtime_missing(hr)) text += "; " + std::string(kGetRuntime);
  return make_error(std::move(text));
}

// The web view refuses to be set up as the page needs (its scripts, its trust boundary).
Error setup_failure(std::string_view what, HRESULT hr) {
  return make_error(failure_text("the web view", what, hr));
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
      body.get(), answer.status, http_reason_phrase(answer.status), headers.c_str(),
      response.put());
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

// What the runtime reports of a failed process, and what brings the page back. An unresponsive
// page is reported again and again while it lasts: the second report within a minute reloads it.
std::optional<PageRecovery> on_process_failed(WebViewPage& page,
                                              COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  constexpr auto kStillUnresponsive = std::chrono::minutes(1);
  std::optional<PageRecovery> recovery;
  std::string text;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      text = "the web view's browser process exited; making the web view again";
      recovery = PageRecovery::Recreate;
      page.browserExited = true;
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      text = "the page's render process exited; loading the page again";
      recovery = PageRecovery::Reload;
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
      const auto now = std::chrono::steady_clock::now();
      text = "the page's render process does not respond";
      if (page.unresponsiveSince && now - *page.unresponsiveSince < kStillUnresponsive) {
        text += " still; loading the page again";
        recovery = PageRecovery::Reload;
        page.unresponsiveSince.reset();
      } else {
        page.unresponsiveSince = now;
      }
      break;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      text = "the render process of a frame of the page exited";
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      text = "the web view's GPU process exited";
      break;
    default:
      text = "a process of the web view exited";
      break;
  }
  log::error(kLogTarget, text + " (process failure kind " + std::to_string(kind) + ")");
  return recovery;
}

}  // namespace

const wchar_t* http_reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 404:
      return L"Not Found";
    case 500:
      return L"Internal Server Error";
    default:
      return L"";
  }
}

WebView::WebView(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webview,
                 std::shared_ptr<WebViewPage> page, HWND hwnd)
    : controller_(std::move(controller)),
      webview_(std::move(webview)),
      page_(std::move(page)),
      hwnd_(hwnd) {}

WebView::~WebView() {
  page_->closed = true;
  if (!page_->browserExited) controller_->Close();
}

void WebView::fit_client_area() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  controller_->put_Bounds(client);
}

void WebView::parent_moved() { controller_->NotifyParentWindowPositionChanged(); }

void WebView::focus() { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

void WebView::reload() {
  if (const HRESULT hr = webview_->Reload(); FAILED(hr))
    log::error(kLogTarget, "the page cannot be loaded again: " + hresult_text(hr));
}

ICoreWebView2Environment* WebView::environment() const { return page_->environment.get(); }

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
  // The web view's own data (cache, storage) beside the product's logs. Without that folder
  // the runtime would keep it beside the executable, which the user may not be able to write.
  auto dir = paths::local_data_dir();
  if (!dir) {
    return make_error(
        "the web view has no folder for its data: the user's local "
        "application-data folder is unknown");
  }
  const std::filesystem::path dataFolder = *dir / path_from_utf8(identifier);
  const HRESULT hr = await_object<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return runtime->create_environment(true, 0, dataFolder.c_str(), nullptr, handler);
      },
      environment_);
  if (FAILED(hr)) {
    environment_.reset();
    return runtime_failure("start its environment in " + path_to_utf8(dataFolder), hr);
  }
  return {};
}

void WebViewFactory::forget_environment_of(const WebView& view) {
  if (view.environment() == environment_.get()) environment_.reset();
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
  if (FAILED(hr)) return runtime_failure("create the web view", hr);
  ComPtr<ICoreWebView2> webview;
  if (hr = controller->get_CoreWebView2(webview.put()); FAILED(hr) || !webview)
    return runtime_failure("create the web view", FAILED(hr) ? hr : E_POINTER);

  auto page = std::make_shared<WebViewPage>();
  page->shell = &shell;
  page->label = s.label;
  page->hwnd = hwnd;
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
  auto onProcessFailed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [page](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (page->closed || !args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        // Loading or making a web view runs a message loop, which the runtime's handlers must
        // not: the window does it once this handler has returned.
        if (const auto recovery = on_process_failed(*page, kind))
          PostMessageW(page->hwnd, kRecoverPage, static_cast<WPARAM>(*recovery), 0);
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
  if (hr = webview->add_ProcessFailed(onProcessFailed.get(), &token); FAILED(hr))
    return setup_failure("report its failed processes", hr);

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
  if (SUCCEEDED(hr)) hr = pump_until([&] { return added->done; });
  if (SUCCEEDED(hr)) hr = added->result;
  if (FAILED(hr)) return setup_failure("take the page scripts", hr);

  view->fit_client_area();
  controller->put_IsVisible(s.visible);
  if (s.focus) view->focus();
  if (hr = webview->Navigate(to_wide(page_url(s.url)).c_str()); FAILED(hr))
    return setup_failure("load its page", hr);
  return view;
}

}  // namespace appshell::win32
