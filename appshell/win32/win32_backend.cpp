#include "appshell/win32/win32_backend.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellscalingapi.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "appshell/base/wide_text.hpp"
#include "appshell/log/log.hpp"
#include "appshell/win32/webview.hpp"

namespace appshell::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"AppshellWindow";
// The same window with the system's drop shadow, which a window without a frame lacks.
constexpr wchar_t kShadowWindowClass[] = L"AppshellShadowWindow";
// A message-only window that runs work posted for the main thread.
constexpr wchar_t kMessageClass[] = L"AppshellMessages";
constexpr UINT kRunPosted = WM_APP;
// To a window: the page asked for the move loop (kRecoverPage, WM_APP + 1, is the web view's).
constexpr UINT kStartDragging = WM_APP + 2;
constexpr std::string_view kLogTarget = "appshell::win32";

// Logical pixels at `dpi` (96 is a scale factor of 1).
int physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct GdiDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiDeleter>;

// An icon of the image's RGBA pixels (rows top to bottom): a 32-bit colour bitmap whose alpha
// decides, and an empty mask. Nothing when the image is not whole.
Icon make_icon(const Image& image) {
  const std::size_t width = image.width, height = image.height;
  if (width == 0 || height == 0 || image.rgba.size() != width * height * 4) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, as the pixels are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Bitmap color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits) return nullptr;
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    bgra[i] = image.rgba[i + 2];
    bgra[i + 1] = image.rgba[i + 1];
    bgra[i + 2] = image.rgba[i];
    bgra[i + 3] = image.rgba[i + 3];
  }
  // One bit a pixel, rows padded to 16 bits.
  const std::vector<std::uint8_t> clear((width + 15) / 16 * 2 * height, 0);
  Bitmap mask(CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, clear.data()));
  if (!mask) return nullptr;
  ICONINFO icon{TRUE, 0, 0, mask.get(), color.get()};
  return Icon(CreateIconIndirect(&icon));  // copies both bitmaps
}

class Win32Window final : public Window {
 public:
  Win32Window(WindowSettings settings, HWND hwnd, Icon icon)
      : settings_(std::move(settings)), hwnd_(hwnd), icon_(std::move(icon)) {}
  ~Win32Window() override {
    webview_.reset();  // closed while its window still exists
    if (!hwnd_) return;
    // Destroyed with the backend: its window procedure must not reach back into it.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  const WindowSettings& settings() const { return settings_; }
  WebView* webview() const { return webview_.get(); }
  void set_webview(std::unique_ptr<WebView> webview) { webview_ = std::move(webview); }
  // The system is destroying the window already: the icon comes off it before it goes.
  void release() {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, 0);
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, 0);
    hwnd_ = nullptr;
  }
  // The outer size that gives the window its logical inner size at `dpi`.
  SIZE frame_at(UINT dpi) const {
    RECT frame{0, 0, physical(settings_.width, dpi), physical(settings_.height, dpi)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
  }

  const std::string& label() const override { return settings_.label; }
  void minimize() override { ShowWindow(hwnd_, SW_MINIMIZE); }
  // Destroyed from the loop, after the call that asked for it has been answered.
  void close() override { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }
  // The page asks from inside the runtime's message event, where no message loop may run: the
  // move loop starts from the window's own loop once the event has been handled.
  void start_dragging() override { PostMessageW(hwnd_, kStartDragging, 0, 0); }
  // The system's own move loop, as for a press on a title bar; it ends when the button is
  // released.
  void run_move_loop() {
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION,
                 MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
  }
  void toggle_maximize() override { ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE); }
  std::optional<Monitor> current_monitor() override {
    HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    UINT dpiX = USER_DEFAULT_SCREEN_DPI, dpiY = USER_DEFAULT_SCREEN_DPI;
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK)
      dpiX = USER_DEFAULT_SCREEN_DPI;
    const auto rect = [](const RECT& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; };
    Monitor m = describe_monitor(rect(info.rcMonitor), rect(info.rcWork), dpiX);
    if (info.szDevice[0]) m.name = from_wide(info.szDevice);
    return m;
  }
  PhysicalSize outer_size() override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {static_cast<std::uint32_t>(r.right - r.left),
            static_cast<std::uint32_t>(r.bottom - r.top)};
  }
  PhysicalSize inner_size() override {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return {static_cast<std::uint32_t>(r.right), static_cast<std::uint32_t>(r.bottom)};
  }
  PhysicalPosition outer_position() override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {r.left, r.top};
  }
  void set_always_on_top(bool on) override {
    SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  void set_position(PhysicalPosition p) override {
    SetWindowPos(hwnd_, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  WindowSettings settings_;  // as made; its web view is made again from them
  HWND hwnd_;
  Icon icon_;  // the window's icon, big and small, for its whole life
  std::unique_ptr<WebView> webview_;
};

class Win32Backend final : public Backend {
 public:
  Win32Backend() = default;
  ~Win32Backend() override {
    windows_.clear();
    if (messages_) DestroyWindow(messages_);
  }
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  Result<void> start() {
    messages_ = CreateWindowExW(0, kMessageClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), this);
    if (!messages_) return make_error("failed to create the message window: " + last_error());
    return {};
  }

  void post_main(UniqueFunction<void()> work) override {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
      wake = !wakePending_;
      wakePending_ = true;
    }
    // One wake-up message stands for the whole queue: the system's posted-message queue is
    // bounded, this one is not. A wake-up the system refused (its queue full) is tried again
    // by the next post.
    if (wake && !PostMessageW(messages_, kRunPosted, 0, 0)) {
      std::lock_guard lock(mutex_);
      wakePending_ = false;
    }
  }

  void eval(std::string_view webviewLabel, const std::string& script) override {
    if (WebView* view = webview(webviewLabel)) view->run_script(script);
  }
  void eval_all(const std::string& script) override {
    for (auto& [label, window] : windows_)
      if (WebView* view = window->webview()) view->run_script(script);
  }
  void eval_then(std::string_view webviewLabel, const std::string& script,
                 UniqueFunction<void()> done) override {
    // Without the web view, `done` runs as it is dropped.
    if (WebView* view = webview(webviewLabel)) view->run_script(script, std::move(done));
  }

  Result<void> create_window(const WindowSettings& settings) override;

  Window* window(std::string_view label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void run(Shell& shell) override {
    shell_ = &shell;
    shell.on_ready();
    if (shell.startup_failure() || windows_.empty()) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK message_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static std::string last_error() { return os_error_text(static_cast<int>(GetLastError())); }

  // Runs what was posted so far; what is posted meanwhile comes with the next wake-up.
  void run_posted() {
    std::deque<UniqueFunction<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(posted_);
      wakePending_ = false;
    }
    for (auto& work : batch) {
      // Nothing may unwind through the loop; work that answers a call settles it itself
      // (settle_on_throw), so what is left here can only be reported.
      try {
        work();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "error in main-thread work: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "error in main-thread work\n");
      }
    }
  }

  Win32Window* find(HWND hwnd) const {
    for (auto& [label, window] : windows_) {
      if (window->hwnd() == hwnd) return window.get();
    }
    return nullptr;
  }
  WebView* webview(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->webview();
  }
  WebView* webview(HWND hwnd) const {
    const Win32Window* window = find(hwnd);
    return window ? window->webview() : nullptr;
  }

  // The runtime's processes failed under the window's page: the children the old page started
  // end before the page loads again, in the same web view or in a new one.
  void recover_page(HWND hwnd, PageRecovery recovery) {
    Win32Window* window = find(hwnd);
    if (!window || !window->webview() || !shell_) return;
    shell_->end_page_children();
    if (recovery == PageRecovery::Reload) {
      window->webview()->reload();
      return;
    }
    webviews_.forget_environment_of(*window->webview());
    window->set_webview(nullptr);
    auto view = webviews_.create(*shell_, hwnd, window->settings());
    if (!view) {
      log::error(kLogTarget, "the page cannot be shown again: " + view.error().message);
      return;
    }
    window->set_webview(std::move(*view));
  }

  void on_destroyed(HWND hwnd) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->second->hwnd() != hwnd) continue;
      it->second->release();
      windows_.erase(it);
      break;
    }
    if (windows_.empty()) PostQuitMessage(0);
  }

  Shell* shell_ = nullptr;
  HWND messages_ = nullptr;
  WebViewFactory webviews_;
  std::mutex mutex_;
  std::deque<UniqueFunction<void()>> posted_;
  bool wakePending_ = false;  // a wake-up message is on its way
  std::map<std::string, std::unique_ptr<Win32Window>, std::less<>> windows_;
};

LRESULT CALLBACK Win32Backend::window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(
        hwnd, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    switch (message) {
      case WM_DPICHANGED: {
        // Moved to a monitor of another scale: where the system suggests, with the same logical
        // size in the new monitor's pixels.
        const auto* r = reinterpret_cast<const RECT*>(lParam);
        SIZE size{r->right - r->left, r->bottom - r->top};
        if (const Win32Window* window = self->find(hwnd)) size = window->frame_at(LOWORD(wParam));
        SetWindowPos(hwnd, nullptr, r->left, r->top, size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (WebView* view = self->webview(hwnd)) view->fit_client_area();
        return 0;
      }
      case WM_SIZE:
        if (WebView* view = self->webview(hwnd)) view->fit_client_area();
        return 0;
      case WM_MOVE:
        if (WebView* view = self->webview(hwnd)) view->parent_moved();
        return 0;
      // Keys go to the page whenever the window is active again (Alt+Tab, a click on the
      // taskbar) or gets the focus.
      case WM_ACTIVATE: {
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        const bool minimized = HIWORD(wParam) != 0;
        if (LOWORD(wParam) != WA_INACTIVE && !minimized)
          if (WebView* view = self->webview(hwnd)) view->focus();
        return result;
      }
      case WM_SETFOCUS:
        if (WebView* view = self->webview(hwnd)) view->focus();
        return 0;
      case kStartDragging:
        if (Win32Window* window = self->find(hwnd)) window->run_move_loop();
        return 0;
      case kRecoverPage:
        self->recover_page(hwnd, static_cast<PageRecovery>(wParam));
        return 0;
      case WM_DESTROY:
        self->on_destroyed(hwnd);
        return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Backend::message_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(
        hwnd, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  if (message == kRunPosted) {
    if (auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      self->run_posted();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

Result<void> Win32Backend::create_window(const WindowSettings& s) {
  // Without a runtime for its page, no window is made.
  if (!shell_) return make_error("the window has no shell to show a page for");
  if (auto r = webviews_.start(shell_->context().config.identifier); !r) return r.error();

  // Frameless is a pop-up window without caption or border. It keeps the system menu and the
  // minimise and maximise boxes: without them the taskbar button could not minimise it.
  DWORD style = s.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP | WS_SYSMENU;
  if (s.decorations && s.resizable) style |= WS_THICKFRAME;
  if (s.minimizable) style |= WS_MINIMIZEBOX;
  if (s.maximizable) style |= WS_MAXIMIZEBOX;
  const DWORD exStyle = s.alwaysOnTop ? WS_EX_TOPMOST : 0;
  const wchar_t* windowClass = !s.decorations && s.shadow ? kShadowWindowClass : kWindowClass;

  // Made as an ordinary captioned window, hidden, so that the system places it as it places a
  // new window (a pop-up made in place would open at the screen's origin); its own style and
  // its size, in the pixels of the monitor it landed on, follow.
  HWND hwnd = CreateWindowExW(exStyle, windowClass, to_wide(s.title).c_str(),
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, 0,
                              CW_USEDEFAULT, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd) return make_error(last_error());
  UINT dpi = GetDpiForWindow(hwnd);
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
  RECT frame{0, 0, physical(s.width, dpi), physical(s.height, dpi)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
  int x = 0, y = 0;
  // A position only with both coordinates.
  if (s.x && s.y) {
    x = physical(*s.x, dpi);
    y = physical(*s.y, dpi);
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(hwnd, nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top, flags);

  Icon icon;
  if (shell_ && shell_->context().defaultWindowIcon)
    icon = make_icon(*shell_->context().defaultWindowIcon);
  if (icon) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
  }
  windows_.emplace(s.label, std::make_unique<Win32Window>(s, hwnd, std::move(icon)));

  // The web view over the whole client area, made before the window shows.
  auto view = webviews_.create(*shell_, hwnd, s);
  if (!view) return view.error();
  windows_.at(s.label)->set_webview(std::move(*view));
  if (s.visible) {
    ShowWindow(hwnd, s.maximized ? SW_SHOWMAXIMIZED : s.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
  }
  return {};
}

Result<void> register_classes() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  window.lpfnWndProc = &Win32Backend::window_proc;
  window.hInstance = instance;
  window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // No background of its own: the web view paints the whole client area, and a class colour
  // would flash before the page.
  window.hbrBackground = nullptr;
  window.lpszClassName = kWindowClass;
  WNDCLASSEXW shadow = window;
  shadow.style = CS_DROPSHADOW;
  shadow.lpszClassName = kShadowWindowClass;
  WNDCLASSEXW messages{};
  messages.cbSize = sizeof messages;
  messages.lpfnWndProc = &Win32Backend::message_proc;
  messages.hInstance = instance;
  messages.lpszClassName = kMessageClass;
  for (const WNDCLASSEXW* c : {&window, &shadow, &messages}) {
    // A second backend in the same process finds them registered.
    if (!RegisterClassExW(c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return make_error("failed to register a window class: " +
                        os_error_text(static_cast<int>(GetLastError())));
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<Backend>> make_backend() {
  // Sizes are the monitors' own pixels, each window scaled by the monitor it is on. Older
  // systems (and wine) know only the first per-monitor mode.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  if (auto r = register_classes(); !r) return r.error();
  // The web view's thread, this one, is a single-threaded apartment for the process's life.
  if (const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr))
    return make_error("the main thread cannot be a single-threaded apartment: " + hresult_text(hr));
  auto backend = std::make_unique<Win32Backend>();
  if (auto r = backend->start(); !r) return r.error();
  return std::unique_ptr<Backend>(std::move(backend));
}

void* native_handle(Window& window) { return static_cast<Win32Window&>(window).hwnd(); }

Monitor describe_monitor(const ScreenRect& whole, const ScreenRect&, unsigned dpi) {
  // The whole area, taskbar included: the page places the window against its corner.
  Monitor m;
  m.position = {whole.left, whole.top};
  m.size = {static_cast<std::uint32_t>(whole.right - whole.left),
            static_cast<std::uint32_t>(whole.bottom - whole.top)};
  m.scaleFactor = double(dpi) / USER_DEFAULT_SCREEN_DPI;
  return m;
}

}  // namespace appshell::win32
