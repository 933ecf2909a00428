// The product's window as the Win32 backend makes it at start-up, driven through the window
// facility's commands the page uses and read back through the system's own calls. Runs under
// wine on an X display of its own (windows/with-display).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appshell/facilities/window_facility.hpp"
#include "appshell/win32/win32_backend.hpp"
#include "config/context.hpp"
#include "config/default_window_icon.hpp"
#include "windows/tests/message_pump.hpp"
#include "windows/tests/webview2_standin.hpp"

namespace {

using appshell::Json;
using namespace std::chrono_literals;

using wintest::pump_until;

RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// The product's window, running: the page's side of it, through the window facility.
struct Session {
  appshell::App& app;
  HWND hwnd;
  appshell::WindowFacility facility;

  // A window command as the page sends it, on its own window; every one answers at once.
  Json call(const std::string& command, Json arguments = Json::object()) {
    appshell::FacilityCall c;
    c.command = command;
    c.arguments = std::move(arguments);
    c.source = {"main", "main", "appshell://localhost/index.html"};
    appshell::CommandReply reply = appshell::CommandReply::failure("no answer");
    c.reply.responder = std::make_shared<appshell::Responder>(
        [&reply](appshell::CommandReply r) { reply = std::move(r); });
    EXPECT_TRUE(facility.handle(app, c)) << command;
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value;
    return reply.value;
  }
  UINT dpi() const { return GetDpiForWindow(hwnd); }
  long scaled(long logical) const { return MulDiv(logical, static_cast<int>(dpi()), 96); }
};

// Starts the program's shell with the product's context on the Win32 backend and runs `body`
// from the setup hook, where the product's own start-up code runs, with the window made and
// shown. The page's close button then ends it: the loop ends with the last window, exit code 0.
void with_window(const std::function<void(Session&)>& body) {
  auto context = lumenstart::config::build_embedded_context();
  ASSERT_TRUE(context) << context.error().message;
  auto backend = appshell::win32::make_backend();
  ASSERT_TRUE(backend) << backend.error().message;
  HWND hwnd = nullptr;
  appshell::Builder builder;
  builder.setup([&](appshell::App& app) -> appshell::Result<void> {
    appshell::Window* window = app.window("main");
    if (!window) return appshell::make_error("no window \"main\"");
    Session session{app, static_cast<HWND>(appshell::win32::native_handle(*window)), {}};
    hwnd = session.hwnd;
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(hwnd) != FALSE; }));
    body(session);
    session.call("close");
    return {};
  });
  auto shell = builder.build(std::move(*context), std::move(*backend));
  ASSERT_TRUE(shell) << shell.error().message;
  EXPECT_EQ((*shell)->run(), 0);
  EXPECT_FALSE((*shell)->startup_failure()) << *(*shell)->startup_failure();
  EXPECT_FALSE(IsWindow(hwnd));
  // The window's moves, sizes and close leave the web view's runtime with a clean account.
  (*shell).reset();
  const wintest::StandIn standIn;
  ASSERT_TRUE(standIn.loaded());
  wintest::expect_no_refused_calls(standIn.record());
  wintest::expect_clean(standIn.check());
  standIn.reset();
}

// The icon's pixels as RGBA, rows top to bottom.
std::vector<std::uint8_t> icon_rgba(HICON icon, LONG& width, LONG& height) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return {};
  BITMAP color{};
  GetObjectW(info.hbmColor, sizeof color, &color);
  width = color.bmWidth;
  height = color.bmHeight;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = width;
  request.bmiHeader.biHeight = -height;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(height), pixels.data(), &request,
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

struct PointerEvent {
  POINT at;
  DWORD buttons;  // MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP or nothing
};

// The pointer moved to `at` on the screen, then the button change, as the mouse would send them.
void pointer(PointerEvent e) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(e.at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
  input.mi.dy = MulDiv(e.at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | e.buttons;
  SendInput(1, &input, sizeof input);
}

TEST(Win32Window, IsTheProductsFramelessFixedSizeWindow) {
  with_window([](Session& s) {
    const LONG_PTR style = GetWindowLongPtrW(s.hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);
    // Maximisable and minimisable all the same (the taskbar button minimises it).
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    EXPECT_EQ(GetWindowLongPtrW(s.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    // No frame: the window is its client area, 400 x 500 logical pixels.
    const RECT outer = window_rect(s.hwnd);
    RECT client{};
    GetClientRect(s.hwnd, &client);
    EXPECT_EQ(outer.right - outer.left, client.right);
    EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    EXPECT_EQ(client.right, s.scaled(400));
    EXPECT_EQ(client.bottom, s.scaled(500));
    const Json size = {{"width", client.right}, {"height", client.bottom}};
    EXPECT_EQ(s.call("inner_size", {{"label", "main"}}), size);
    EXPECT_EQ(s.call("outer_size", {{"label", "main"}}), size);

    // No edge or corner resizes it.
    for (POINT p : {POINT{outer.left, outer.top}, POINT{outer.right - 1, outer.bottom - 1},
                    POINT{outer.left, (outer.top + outer.bottom) / 2},
                    POINT{(outer.left + outer.right) / 2, outer.bottom - 1}}) {
      EXPECT_EQ(SendMessageW(s.hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCLIENT)
          << p.x << "," << p.y;
    }

    wchar_t title[64] = {};
    GetWindowTextW(s.hwnd, title, 64);
    EXPECT_STREQ(title, L"Corvilan Lumenstart WSL");

    // The default window icon, pixel for pixel, for the taskbar and the task switcher.
    const std::vector<std::uint8_t> expected(
        lumenstart::config::kDefaultWindowIconRgba,
        lumenstart::config::kDefaultWindowIconRgba + lumenstart::config::kDefaultWindowIconBytes);
    for (WPARAM which : {ICON_BIG, ICON_SMALL}) {
      LONG width = 0, height = 0;
      const auto pixels = icon_rgba(
          reinterpret_cast<HICON>(SendMessageW(s.hwnd, WM_GETICON, which, 0)), width, height);
      EXPECT_EQ(width, 128);
      EXPECT_EQ(height, 128);
      EXPECT_TRUE(pixels == expected) << "icon " << which;
    }
  });
}

// This program, path and all.
std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

// The system's scale, in dots per inch, for the programs started while it lives; the one before
// comes back after.
class SystemDpi {
 public:
  explicit SystemDpi(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = sizeof old_;
    hadOld_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_),
                               &size) == ERROR_SUCCESS;
    set(dpi);
  }
  ~SystemDpi() {
    if (hadOld_)
      set(old_);
    else
      RegDeleteValueW(key_, L"LogPixels");
    RegCloseKey(key_);
  }
  SystemDpi(const SystemDpi&) = delete;
  SystemDpi& operator=(const SystemDpi&) = delete;

 private:
  void set(DWORD dpi) {
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof dpi);
  }
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool hadOld_ = false;
};

constexpr wchar_t kExpectedSize[] = L"WINDOW_TEST_EXPECTED_SIZE";

// The inner area is in logical pixels: 400 x 500 at a scale factor of 1, 600 x 750 at 1.5. The
// system's scale is read as a program starts, so each scale gets a run of this test of its own.
TEST(Win32Window, InnerAreaIsLogicalPixels) {
  if (GetEnvironmentVariableW(kExpectedSize, nullptr, 0) > 0) {
    wchar_t expected[32] = {};
    GetEnvironmentVariableW(kExpectedSize, expected, 32);
    with_window([&](Session& s) {
      RECT client{};
      GetClientRect(s.hwnd, &client);
      EXPECT_EQ(std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom),
                std::wstring(expected));
      // The monitor the page is told of has the same scale.
      EXPECT_EQ(s.call("current_monitor")["scaleFactor"], client.right / 400.0);
    });
    return;
  }
  struct Case {
    DWORD dpi;
    const wchar_t* size;
  };
  for (const Case& c : {Case{96, L"400x500"}, Case{144, L"600x750"}}) {
    SCOPED_TRACE(c.dpi);
    SystemDpi scale(c.dpi);
    SetEnvironmentVariableW(kExpectedSize, c.size);
    const std::wstring self = own_path();
    std::wstring line = L"\"" + self + L"\" --gtest_filter=Win32Window.InnerAreaIsLogicalPixels";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(kExpectedSize, nullptr);
    ASSERT_TRUE(started) << GetLastError();
    DWORD code = 1;
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 120'000), WAIT_OBJECT_0);
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(code, 0u) << "the run at this scale failed; its report is above";
  }
}

TEST(Win32Window, MinimisesAndComesBackWhole) {
  with_window([](Session& s) {
    s.call("minimize", {{"label", "main"}});
    EXPECT_TRUE(pump_until([&] { return IsIconic(s.hwnd) != FALSE; }));
    // The user brings it back from the taskbar.
    ShowWindow(s.hwnd, SW_RESTORE);
    EXPECT_TRUE(pump_until([&] { return !IsIconic(s.hwnd); }));
    RECT client{};
    GetClientRect(s.hwnd, &client);
    EXPECT_EQ(client.right, s.scaled(400));
    EXPECT_EQ(client.bottom, s.scaled(500));
  });
}

// The page's launch placement, step by step as the page runs it, then its kill's end of
// always-on-top.
TEST(Win32Window, LaunchPlacementFillsTheMonitorsBottomRightCorner) {
  with_window([](Session& s) {
    // Somewhere neither at the corner nor at the origin, so that only the placement explains
    // where the window ends up.
    SetWindowPos(s.hwnd, nullptr, 130, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    const Json monitor = s.call("current_monitor");
    ASSERT_TRUE(monitor.is_object()) << monitor;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTONEAREST), &info));
    const RECT& area = info.rcMonitor;
    EXPECT_EQ(monitor["position"], (Json{{"x", area.left}, {"y", area.top}}));
    EXPECT_EQ(monitor["size"],
              (Json{{"width", area.right - area.left}, {"height", area.bottom - area.top}}));
    EXPECT_EQ(monitor["scaleFactor"], s.dpi() / 96.0);

    const Json outer = s.call("outer_size", {{"label", "main"}});
    s.call("set_always_on_top", {{"label", "main"}, {"value", true}});
    const int x = monitor["position"]["x"].get<int>() + monitor["size"]["width"].get<int>() -
                  outer["width"].get<int>();
    const int y = monitor["position"]["y"].get<int>() + monitor["size"]["height"].get<int>() -
                  outer["height"].get<int>();
    s.call("set_position", {{"label", "main"}, {"value", {{"x", x}, {"y", y}}}});

    EXPECT_TRUE(pump_until([&] {
      const RECT r = window_rect(s.hwnd);
      return r.right == area.right && r.bottom == area.bottom;
    })) << "the window's corner is at "
        << window_rect(s.hwnd).right << "," << window_rect(s.hwnd).bottom;
    EXPECT_NE(GetWindowLongPtrW(s.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(s.call("outer_position", {{"label", "main"}}), (Json{{"x", x}, {"y", y}}));

    s.call("set_always_on_top", {{"label", "main"}, {"value", false}});
    EXPECT_TRUE(
        pump_until([&] { return (GetWindowLongPtrW(s.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0; }));
    const RECT after = window_rect(s.hwnd);
    EXPECT_EQ(after.right, area.right);
    EXPECT_EQ(after.bottom, area.bottom);
  });
}

// What other threads hand the main thread (answers from the worker pool, events) runs there, all
// of it and in order, however much of it comes at once.
TEST(Win32Window, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
  with_window([](Session& s) {
    constexpr int kCount = 20000;  // twice what Windows lets a thread queue as messages
    const DWORD main = GetCurrentThreadId();
    std::vector<int> order;
    bool elsewhere = false;
    std::thread sender([&] {
      for (int i = 0; i < kCount; ++i) {
        s.app.run_on_main([&, i] {
          order.push_back(i);
          elsewhere = elsewhere || GetCurrentThreadId() != main;
        });
      }
    });
    EXPECT_TRUE(pump_until([&] { return order.size() == kCount; }))
        << order.size() << " of " << kCount << " ran";
    sender.join();
    EXPECT_FALSE(elsewhere);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  });
}

// A press on the page's drag region: the page asks for the move loop while the button is down,
// and the window follows the pointer until the button is released.
TEST(Win32Window, DragRegionMovesTheWindowWithThePointer) {
  with_window([](Session& s) {
    // The window is drawn where it is moved to while the button is still down.
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    SetWindowPos(s.hwnd, nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const RECT before = window_rect(s.hwnd);
    const POINT grab{before.left + 150, before.top + 10};
    const POINT drop{grab.x + 90, grab.y + 60};
    pointer({grab, MOUSEEVENTF_LEFTDOWN});
    ASSERT_TRUE(pump_until([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));

    // The move loop holds this thread until the release, so the hand that moves the pointer
    // and lets go is another thread's, once the loop has begun.
    const DWORD loop = GetCurrentThreadId();
    std::atomic<bool> released = false;
    std::thread hand([&] {
      const auto in_loop = [loop] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(loop, &info) && (info.flags & GUI_INMOVESIZE);
      };
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!in_loop() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
      // The window follows each step live; the button goes up only once it has reached the
      // last one (a loaded machine may fold moves the loop has not read yet into the release).
      for (int step = 1; step <= 3; ++step) {
        const POINT at{grab.x + (drop.x - grab.x) * step / 3,
                       grab.y + (drop.y - grab.y) * step / 3};
        const auto followed = [&] {
          const RECT r = window_rect(s.hwnd);
          return r.left == before.left + (at.x - grab.x) && r.top == before.top + (at.y - grab.y);
        };
        const auto step_deadline = std::chrono::steady_clock::now() + 20s;
        pointer({at, 0});
        while (!followed() && std::chrono::steady_clock::now() < step_deadline)
          std::this_thread::sleep_for(10ms);
      }
      pointer({drop, MOUSEEVENTF_LEFTUP});
      released = true;
    });
    // The loop starts from the window's own loop, after the call has been answered.
    s.call("start_dragging", {{"label", "main"}});
    EXPECT_TRUE(pump_until([&] { return released.load(); }));
    hand.join();
    EXPECT_TRUE(pump_until([&] {
      const RECT r = window_rect(s.hwnd);
      return r.left == before.left + 90 && r.top == before.top + 60;
    })) << "the window is at "
        << window_rect(s.hwnd).left << "," << window_rect(s.hwnd).top;
  });
}

// The page is told of the monitor's whole area, not of its work area without the taskbar: the
// launch placement fills the whole area's bottom-right corner.
TEST(Win32Window, MonitorIsItsWholeAreaNotItsWorkArea) {
  const appshell::win32::ScreenRect whole{-1920, 0, 0, 1080};
  const appshell::win32::ScreenRect work{-1860, 40, 0, 1040};  // taskbars left and top and below
  const appshell::Monitor m = appshell::win32::describe_monitor(whole, work, 144);
  EXPECT_EQ(m.position.x, -1920);
  EXPECT_EQ(m.position.y, 0);
  EXPECT_EQ(m.size.width, 1920u);
  EXPECT_EQ(m.size.height, 1080u);
  EXPECT_EQ(m.scaleFactor, 1.5);
}

// A window of its own among the user's: no owner, a taskbar button, the shadow its class gives,
// and no class background (the web view paints the whole area; a colour would flash first).
TEST(Win32Window, StandsAloneWithATaskbarButtonAShadowAndNoBackground) {
  with_window([](Session& s) {
    EXPECT_EQ(GetWindow(s.hwnd, GW_OWNER), nullptr);
    EXPECT_EQ(GetAncestor(s.hwnd, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(GetWindowLongPtrW(s.hwnd, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE), 0);
    const ULONG_PTR classStyle = GetClassLongPtrW(s.hwnd, GCL_STYLE);
    EXPECT_NE(classStyle & CS_DROPSHADOW, 0u);
    EXPECT_EQ(GetClassLongPtrW(s.hwnd, GCLP_HBRBACKGROUND), 0u);
  });
}

// The page's title bar: a double press toggles maximise, and the second brings back the
// window's own size.
TEST(Win32Window, DoublePressTogglesMaximise) {
  with_window([](Session& s) {
    s.call("internal_toggle_maximize", {{"label", "main"}});
    EXPECT_TRUE(pump_until([&] { return IsZoomed(s.hwnd) != FALSE; }));
    s.call("internal_toggle_maximize", {{"label", "main"}});
    EXPECT_TRUE(pump_until([&] { return !IsZoomed(s.hwnd); }));
    RECT client{};
    GetClientRect(s.hwnd, &client);
    EXPECT_EQ(client.right, s.scaled(400));
    EXPECT_EQ(client.bottom, s.scaled(500));
  });
}

// Moved to a monitor of another scale, the window keeps its logical size in the new monitor's
// pixels, at the place the system suggests, whatever size the suggestion has.
TEST(Win32Window, NewScaleKeepsTheLogicalSize) {
  with_window([](Session& s) {
    for (const UINT dpi : {144u, 96u, 192u}) {
      SCOPED_TRACE(dpi);
      RECT suggested{210, 120, 210 + 333, 120 + 222};
      SendMessageW(s.hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
      const RECT r = window_rect(s.hwnd);
      EXPECT_EQ(r.left, 210);
      EXPECT_EQ(r.top, 120);
      EXPECT_EQ(r.right - r.left, MulDiv(400, static_cast<int>(dpi), 96));
      EXPECT_EQ(r.bottom - r.top, MulDiv(500, static_cast<int>(dpi), 96));
    }
  });
}

// The window's icon is never a destroyed one while the window still shows it: at the end of
// its WM_DESTROY the icon it holds, if any, is alive.
HWND g_watched = nullptr;
bool g_iconAliveAtDestroy = false;
bool g_sawDestroy = false;
LRESULT CALLBACK after_message(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && m->hwnd == g_watched && m->message == WM_DESTROY) {
    g_sawDestroy = true;
    ICONINFO info{};
    const auto icon = reinterpret_cast<HICON>(SendMessageW(m->hwnd, WM_GETICON, ICON_BIG, 0));
    g_iconAliveAtDestroy = icon == nullptr || GetIconInfo(icon, &info);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(Win32Window, IconOutlivesItsUseByTheWindow) {
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &after_message, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  with_window([](Session& s) { g_watched = s.hwnd; });
  UnhookWindowsHookEx(hook);
  EXPECT_TRUE(g_sawDestroy);
  EXPECT_TRUE(g_iconAliveAtDestroy);
}

}  // namespace
