// The product's shell on the Win32 backend with its web view on the stand-in runtime: the page's
// files as the web view receives them, the trust boundary, the page channel, and the page
// scripts' guard. The stand-in plays the page and records what the backend did.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appshell/base/wide_text.hpp"
#include "appshell/core/shell.hpp"
#include "appshell/facilities/core_facilities.hpp"
#include "appshell/log/log.hpp"
#include "appshell/win32/webview.hpp"
#include "appshell/win32/win32_backend.hpp"
#include "config/context.hpp"
#include "src/dispatch.hpp"
#include "windows/tests/import_patch.hpp"
#include "windows/tests/message_pump.hpp"
#include "windows/tests/webview2_standin.hpp"
#include "windows/tests/wsl_standin.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using wintest::StandIn;

const auto* const kWsl = ::testing::AddGlobalTestEnvironment(new wintest::WslStandIn);

constexpr char kOrigin[] = "http://appshell.localhost";

using wintest::pump_until;

// Runs the messages until the stand-in has recorded an entry with `field` == `value` that
// `matches`; that entry, or null after the deadline.
json await_entry(
    const StandIn& standIn, const char* field, const std::string& value,
    const std::function<bool(const json&)>& matches = [](const json&) { return true; }) {
  json found;
  pump_until([&] {
    for (const auto& e : standIn.entries(field, value))
      if (matches(e)) {
        found = e;
        return true;
      }
    return false;
  });
  return found;
}

// The program's shell (its facilities and page commands) on the Win32 backend, with the page's
// document loaded by the stand-in; `body` runs from the setup hook, then the window closes. The
// runtime's account must be clean afterwards. `runtime` configures the stand-in.
void with_page(const std::function<void(appshell::App&, const StandIn&)>& body,
               const json& runtime = json::object()) {
  StandIn standIn;
  ASSERT_TRUE(standIn.loaded()) << "the stand-in runtime is not at its registered place";
  standIn.reset();
  standIn.configure(runtime);
  auto context = lumenstart::config::build_embedded_context();
  ASSERT_TRUE(context) << context.error().message;
  auto backend = appshell::win32::make_backend();
  ASSERT_TRUE(backend) << backend.error().message;
  // The shell's own facilities and the program's page commands; its log facility stays out, as a
  // process installs one logger.
  appshell::Builder builder = appshell::default_builder();
  builder.command_handler(&lumenstart::dispatch_command)
      .setup([&](appshell::App& app) -> appshell::Result<void> {
        const json document = await_entry(standIn, "event", "response", [](const json& e) {
          return e["uri"] == std::string(kOrigin) + "/index.html";
        });
        EXPECT_FALSE(document.is_null()) << "the page's document was never asked for";
        body(app, standIn);
        app.window("main")->close();
        return {};
      });
  auto shell = builder.build(std::move(*context), std::move(*backend));
  ASSERT_TRUE(shell) << shell.error().message;
  EXPECT_EQ((*shell)->run(), 0);
  EXPECT_FALSE((*shell)->startup_failure()) << *(*shell)->startup_failure();
  (*shell).reset();
  wintest::expect_no_refused_calls(standIn.record());
  for (const auto& e : standIn.record()) {
    EXPECT_NE(e.value("error", ""), "nested loop in handler") << e.dump();
  }
  wintest::expect_clean(standIn.check());
}

// Why the program's shell could not start on the stand-in configured with `settings`: the
// whole fatal message, or nothing (once started, its window is closed at once).
std::optional<std::string> startup_failure(const json& settings) {
  StandIn standIn;
  EXPECT_TRUE(standIn.loaded());
  standIn.reset();
  standIn.configure(settings);
  auto context = lumenstart::config::build_embedded_context();
  auto backend = appshell::win32::make_backend();
  if (!context || !backend) return "no context or backend";
  appshell::Builder builder;
  builder.setup([](appshell::App& app) -> appshell::Result<void> {
    app.window("main")->close();
    return {};
  });
  auto shell = builder.build(std::move(*context), std::move(*backend));
  if (!shell) return shell.error().message;
  (*shell)->run();
  return (*shell)->startup_failure();
}

// What the backend logs while it lives, for the cases that read it.
class LogCapture {
 public:
  LogCapture() {
    appshell::log::Settings settings;
    settings.standardOutput = std::nullopt;
    settings.last = [this](const appshell::log::Entry& e) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(appshell::log::level_name(e.level)) + " " +
                       std::string(e.message));
    };
    const auto installed = appshell::log::install(std::move(settings));
    EXPECT_TRUE(installed) << installed.error().message;
  }
  ~LogCapture() { appshell::log::uninstall(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Whether a line holding `text` has been logged.
  bool has(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string header(const json& response, const std::string& name) {
  for (const auto& h : response["headers"])
    if (h[0] == name) return h[1];
  return "<none>";
}

std::string local_app_data() {
  PWSTR folder = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::string text = appshell::from_wide(folder ? folder : L"");
  CoTaskMemFree(folder);
  return text;
}

json last(const std::vector<json>& entries) { return entries.empty() ? json() : entries.back(); }

TEST(WebView, IsSetUpOverTheClientAreaAsTheWindowAsks) {
  with_page([&](appshell::App& app, const StandIn& standIn) {
    const json environment =
        last(standIn.entries("call", "CreateWebViewEnvironmentWithOptionsInternal"));
    EXPECT_EQ(environment["flag"], true);
    EXPECT_EQ(environment["runtimeType"], 0);
    EXPECT_EQ(environment["apartment"], "STA");
    EXPECT_EQ(environment["userDataFolder"],
              local_app_data() + "\\" + app.context().config.identifier);
    // Scripts and the channel on, zoom keys off, the default user agent; no developer tools in
    // a release build.
    EXPECT_EQ(last(standIn.entries("call", "put_IsScriptEnabled"))["value"], true);
    EXPECT_EQ(last(standIn.entries("call", "put_IsWebMessageEnabled"))["value"], true);
    EXPECT_EQ(last(standIn.entries("call", "put_IsZoomControlEnabled"))["value"], false);
#ifdef NDEBUG
    EXPECT_EQ(last(standIn.entries("call", "put_AreDevToolsEnabled"))["value"], false);
#endif
    EXPECT_TRUE(standIn.entries("call", "put_UserAgent").empty());
    EXPECT_EQ(last(standIn.entries("call", "put_IsVisible"))["value"], true);
    EXPECT_FALSE(standIn.entries("call", "MoveFocus").empty());

    // On the client area, and again after each change of size; told of moves.
    const HWND hwnd = static_cast<HWND>(appshell::win32::native_handle(*app.window("main")));
    const auto client = [hwnd] {
      RECT r{};
      GetClientRect(hwnd, &r);
      return json{r.left, r.top, r.right, r.bottom};
    };
    EXPECT_EQ(last(standIn.entries("call", "put_Bounds"))["value"], client());
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    SetWindowPos(hwnd, nullptr, outer.left + 40, outer.top + 30, outer.right - outer.left + 60,
                 outer.bottom - outer.top + 20, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(pump_until([&] {
      return last(standIn.entries("call", "put_Bounds"))["value"] == client() &&
             !standIn.entries("call", "NotifyParentWindowPositionChanged").empty();
    })) << client().dump();
  });
}

// External drops are asked off through the newer controller; an older runtime has no such switch.
TEST(WebView, RefusesExternalDropsWhereTheRuntimeCanRefuseThem) {
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer ? "newer runtime" : "older runtime");
    with_page(
        [&](appshell::App&, const StandIn& standIn) {
          const json asked = last(standIn.entries("call", "QueryInterface"));
          EXPECT_EQ(asked["iid"], "ICoreWebView2Controller4");
          EXPECT_EQ(static_cast<std::uint32_t>(asked["result"].get<std::int64_t>()),
                    newer ? 0u : 0x80004002u);
          const auto drops = standIn.entries("call", "put_AllowExternalDrop");
          ASSERT_EQ(drops.size(), newer ? 1u : 0u);
          if (newer) {
            EXPECT_EQ(drops[0]["value"], false);
          }
        },
        {{"newerController", newer}});
  }
}

TEST(WebView, ServesEachFileAsTheAssetTableHoldsIt) {
  auto reference = lumenstart::config::build_embedded_context();
  ASSERT_TRUE(reference) << reference.error().message;
  const appshell::AssetProvider& assets = *reference->assets;
  // The type each kind of the page's files is served with.
  const std::vector<std::pair<std::string, std::string>> typeOf = {
      {".js", "text/javascript"}, {".ttf", "application/font-sfnt"},
      {".svg", "image/svg+xml"},  {".html", "text/html"},
      {".css", "text/css"},       {".png", "image/png"},
  };
  std::vector<std::pair<std::string, std::string>> types;
  for (const auto& entry : assets.iterate()) {
    const std::string path(entry.assetPath);
    for (const auto& [extension, type] : typeOf)
      if (path.ends_with(extension)) types.emplace_back(path, type);
  }
  ASSERT_EQ(types.size(), 7u);
  with_page([&](appshell::App&, const StandIn& standIn) {
    for (const auto& [path, type] : types) standIn.act({{"request", kOrigin + path}});
    // A path the table lacks gets the page document (its fall-back), never a failure.
    standIn.act({{"request", std::string(kOrigin) + "/no-such.js"}});
    for (const auto& [path, type] : types) {
      SCOPED_TRACE(path);
      const json r = await_entry(standIn, "event", "response",
                                 [&](const json& e) { return e["uri"] == kOrigin + path; });
      ASSERT_FALSE(r.is_null());
      EXPECT_EQ(r["status"], 200);
      EXPECT_EQ(r["reason"], "OK");
      EXPECT_EQ(header(r, "Content-Type"), type);
      EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin);
      EXPECT_EQ(wintest::unhex(r["body"]), assets.get(path).value_or("<missing>"));
    }
    const json missing = await_entry(standIn, "event", "response", [](const json& e) {
      return e["uri"] == std::string(kOrigin) + "/no-such.js";
    });
    ASSERT_FALSE(missing.is_null());
    EXPECT_EQ(missing["status"], 200);
    EXPECT_EQ(header(missing, "Content-Type"), "text/html");
    EXPECT_EQ(wintest::unhex(missing["body"]), assets.get("/index.html").value_or("<missing>"));
  });
}

TEST(WebView, KeepsThePageOnTheEmbeddedOrigin) {
  const struct {
    const char* action;
    std::string uri;
    bool refused;
  } cases[] = {
      {"navigate", "https://example.com/", true},
      {"navigate", "http://appshell.localhost.example.com/index.html", true},
      {"frame", "https://example.com/frame.html", true},
      {"frame", "http://appshell.localhost/vite.svg", false},
      // A new window is never the web view's: links for the outside go to the system browser.
      {"newWindow", "https://example.com/", true},
      {"newWindow", "http://appshell.localhost/index.html", true},
      {"navigate", "http://appshell.localhost/index.html", false},
  };
  with_page([&](appshell::App&, const StandIn& standIn) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.action) + " " + c.uri);
      standIn.act({{c.action, c.uri}});
      const char* event = std::string(c.action) == "navigate" ? "navigationStarting"
                          : std::string(c.action) == "frame"  ? "frameNavigationStarting"
                                                              : "newWindowRequested";
      const json e =
          await_entry(standIn, "event", event, [&](const json& e) { return e["uri"] == c.uri; });
      ASSERT_FALSE(e.is_null());
      EXPECT_EQ(e[std::string(c.action) == "newWindow" ? "handled" : "cancelled"], c.refused);
    }
  });
}

// A call as the page's bootstrap posts it ("$KEY" stands for the key the page script carries).
std::string call(const std::string& cmd, int id, const json& payload, bool keyed = true) {
  json message = {{"cmd", cmd}, {"callback", id}, {"error", id + 1}, {"payload", payload}};
  if (keyed) message["key"] = "$KEY";
  return message.dump();
}

bool ran_script_with(const StandIn& standIn, const std::string& text) {
  for (const auto& s : standIn.entries("call", "ExecuteScript"))
    if (s["script"].get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

TEST(WebView, AnswersKeyedCallsOfTheEmbeddedPageThroughExecuteScript) {
  with_page([&](appshell::App&, const StandIn& standIn) {
    // Neither a call from another document nor one without the key is answered; both are
    // posted first, so the answers to the later calls show they had their turn.
    standIn.act(
        {{"post", call("greet", 41, {{"name", "frame"}})}, {"source", "https://example.com/"}});
    standIn.act({{"post", call("greet", 51, {{"name", "nokey"}}, false)}});
    standIn.act({{"post", call("greet", 21, {{"name", "wine"}})}});
    // Text beyond ASCII reaches the page as it was (UTF-8 in the record, UTF-16 on the way).
    standIn.act({{"post", call("greet", 61, {{"name", "Grüße ✓ 😀"}})}});
    standIn.act({{"post", call("run_wsl", 31, {{"args", {"-l", "--running", "-q"}}})}});
    EXPECT_TRUE(pump_until([&] {
      return ran_script_with(standIn,
                             R"(runCallback(21,"Hello, wine! You've been greeted from C++!"))");
    }));
    EXPECT_TRUE(pump_until([&] { return ran_script_with(standIn, "runCallback(31,"); }));
    EXPECT_TRUE(pump_until([&] {
      return ran_script_with(standIn, "runCallback(61,\"Hello, Grüße ✓ 😀! You've been greeted");
    }));
    EXPECT_EQ(wintest::WslStandIn::recorded().back(), json({"-l", "--running", "-q"}));
    for (const int id : {41, 42, 51, 52})
      EXPECT_FALSE(ran_script_with(standIn, "runCallback(" + std::to_string(id) + ","));
    EXPECT_EQ(standIn.entries("event", "webMessageReceived").size(), 5u);
  });
}

TEST(WebView, ThePageScriptsActOnlyInATopLevelDocumentOfTheEmbeddedOrigin) {
  with_page([&](appshell::App&, const StandIn& standIn) {
    const auto added = standIn.entries("call", "AddScriptToExecuteOnDocumentCreated");
    ASSERT_FALSE(added.empty());
    const std::string key = [&] {
      std::string k;
      for (const auto& s : added) {
        const std::string script = s["script"];
        if (auto at = script.find("const key = \""); at != std::string::npos)
          k = script.substr(at + 13, 32);
      }
      return k;
    }();
    ASSERT_EQ(key.size(), 32u);
    // The runtime runs each script in every document, top-level or frame, of any origin: each
    // one is a single block that runs only when the document is the top one and on the
    // embedded origin, and the key lies inside it.
    const std::string guard = std::string("if (window.top === window && ") +
                              "window.location.origin === \"" + kOrigin + "\") {\n";
    for (const auto& s : added) {
      const std::string script = s["script"];
      SCOPED_TRACE(script.substr(0, 120));
      ASSERT_TRUE(script.starts_with(guard));
      ASSERT_TRUE(script.ends_with("\n}\n"));
      // The block closes only at the end: braces outside strings and comments balance inside.
      const std::string inside = script.substr(guard.size(), script.size() - guard.size() - 3);
      int depth = 0;
      bool closedEarly = false;
      for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '"' || c == '\'' || c == '`') {
          for (++i; i < inside.size() && inside[i] != c; ++i)
            if (inside[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < inside.size() && inside[i + 1] == '/') {
          i = inside.find('\n', i);
          if (i == std::string::npos) break;
        } else if (c == '{') {
          ++depth;
        } else if (c == '}') {
          closedEarly = closedEarly || --depth < 0;
        }
      }
      EXPECT_FALSE(closedEarly);
      EXPECT_EQ(depth, 0);
    }
  });
}

// The answers the page's requests get carry the phrase of their status.
TEST(WebView, ReasonPhraseFollowsTheStatus) {
  const std::pair<int, std::wstring> cases[] = {
      {200, L"OK"}, {404, L"Not Found"}, {500, L"Internal Server Error"}};
  for (const auto& [status, phrase] : cases)
    EXPECT_EQ(appshell::win32::http_reason_phrase(status), phrase) << status;
}

std::size_t count(const StandIn& standIn, const char* field, const std::string& value) {
  return standIn.entries(field, value).size();
}
std::size_t documents_served(const StandIn& standIn) {
  std::size_t n = 0;
  for (const auto& e : standIn.entries("event", "response"))
    n += e["uri"] == std::string(kOrigin) + "/index.html" ? 1 : 0;
  return n;
}

// Every event and posted window message that came before has been handled once the page's
// request made after them has its answer.
void settle(const StandIn& standIn, const std::string& mark) {
  standIn.act({{"request", std::string(kOrigin) + "/" + mark}});
  EXPECT_FALSE(await_entry(standIn, "event", "response", [&](const json& e) {
                 return e["uri"] == std::string(kOrigin) + "/" + mark;
               }).is_null());
}

TEST(WebView, LoadsThePageAgainWhenItsRenderProcessFailsOrStaysUnresponsive) {
  LogCapture log;
  with_page([&](appshell::App&, const StandIn& standIn) {
    // A frame's failure leaves the page; one report of an unresponsive page is only logged.
    standIn.act({{"processFailed", 3}});
    standIn.act({{"processFailed", 2}});
    settle(standIn, "after-3-and-2");
    EXPECT_EQ(count(standIn, "call", "Reload"), 0u);
    EXPECT_TRUE(
        log.has("ERROR the render process of a frame of the page exited (process "
                "failure kind 3)"));
    EXPECT_TRUE(
        log.has("ERROR the page's render process does not respond (process failure kind 2)"));

    // Reported again: it stays unresponsive, and is loaded again.
    standIn.act({{"processFailed", 2}});
    EXPECT_TRUE(pump_until([&] { return documents_served(standIn) == 2; }));
    EXPECT_EQ(count(standIn, "call", "Reload"), 1u);

    // The render process gone: the error page gives way to the page.
    standIn.act({{"processFailed", 1}});
    EXPECT_TRUE(pump_until([&] { return documents_served(standIn) == 3; }));
    EXPECT_EQ(count(standIn, "call", "Reload"), 2u);
    EXPECT_TRUE(
        log.has("ERROR the page's render process exited; loading the page again (process "
                "failure kind 1)"));
  });
}

TEST(WebView, MakesANewWebViewWhenTheBrowserProcessFails) {
  LogCapture log;
  with_page([&](appshell::App&, const StandIn& standIn) {
    standIn.act({{"processFailed", 0}});
    EXPECT_TRUE(pump_until([&] { return documents_served(standIn) == 2; }));
    EXPECT_EQ(count(standIn, "call", "CreateWebViewEnvironmentWithOptionsInternal"), 2u);
    EXPECT_EQ(count(standIn, "call", "CreateCoreWebView2Controller"), 2u);
    EXPECT_TRUE(
        log.has("ERROR the web view's browser process exited; making the web view again "
                "(process failure kind 0)"));
    // The new page has the channel, with its key.
    standIn.act({{"post", call("greet", 61, {{"name", "again"}})}});
    EXPECT_TRUE(pump_until([&] {
      return ran_script_with(standIn, R"(runCallback(61,"Hello, again! You've been greeted)");
    }));
  });
}

// The page's drag region asks for the move loop from inside the runtime's message event, where
// no message loop may run; the loop runs all the same once the event has been handled.
TEST(WebView, ADragFromThePageRunsTheMoveLoopAfterTheMessageEvent) {
  with_page([&](appshell::App& app, const StandIn& standIn) {
    const HWND hwnd = static_cast<HWND>(appshell::win32::native_handle(*app.window("main")));
    RECT r{};
    GetWindowRect(hwnd, &r);
    const auto press = [&](DWORD buttons) {
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dx = MulDiv(r.left + 100, 65536, GetSystemMetrics(SM_CXSCREEN));
      input.mi.dy = MulDiv(r.top + 10, 65536, GetSystemMetrics(SM_CYSCREEN));
      input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
      SendInput(1, &input, sizeof input);
    };
    press(MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(pump_until([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
    // The loop holds this thread until the button is up: another thread lets go once it runs.
    const DWORD loop = GetCurrentThreadId();
    std::atomic<bool> looped = false, released = false;
    std::thread hand([&] {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!looped && std::chrono::steady_clock::now() < deadline) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        looped = GetGUIThreadInfo(loop, &info) && (info.flags & GUI_INMOVESIZE);
        std::this_thread::sleep_for(10ms);
      }
      press(MOUSEEVENTF_LEFTUP);
      released = true;
    });
    standIn.act({{"post", call("plugin:window|start_dragging", 71, {{"label", "main"}})}});
    EXPECT_TRUE(pump_until([&] { return released.load(); }));
    hand.join();
    EXPECT_TRUE(looped);
    EXPECT_TRUE(pump_until([&] { return ran_script_with(standIn, "runCallback(71,"); }));
    // with_page fails on a loop inside the event handler.
  });
}

// Keys go back to the page whenever the window is active again.
TEST(WebView, ActivationHandsTheFocusToThePage) {
  with_page([&](appshell::App& app, const StandIn& standIn) {
    const HWND hwnd = static_cast<HWND>(appshell::win32::native_handle(*app.window("main")));
    const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                       0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    EXPECT_TRUE(pump_until([&] { return GetActiveWindow() == other; }));
    const std::size_t before = count(standIn, "call", "MoveFocus");
    SetActiveWindow(hwnd);
    EXPECT_TRUE(pump_until([&] { return count(standIn, "call", "MoveFocus") > before; }));
    DestroyWindow(other);
  });
}

TEST(WebView, StartFailuresNameWhatFailedInTheSystemsWords) {
  const std::string getIt = "install the Microsoft Edge WebView2 Runtime";
  const wintest::EnvScope wait(L"APPSHELL_WEBVIEW2_WAIT_SECONDS", L"1");
  const struct {
    json settings;
    std::string text;
    bool saysInstall;
  } cases[] = {
      {{{"environmentCompleted", 0x80070005}}, "cannot start its environment in ", false},
      // The data folder in use by another instance with other options.
      {{{"environmentCompleted", 0x8007139F}}, "cannot start its environment in ", false},
      {{{"environmentCompleted", 0x80004004}}, "cannot start its environment in ", false},
      // What the platform's loader answers for a runtime that is not there.
      {{{"environmentCompleted", 0x80070002}}, "cannot start its environment in ", true},
      {{{"controllerCompleted", 0x80070005}}, "cannot create the web view: ", false},
      {{{"withholdEnvironment", true}},
       "did not answer within 1 s when asked to start its environment in ",
       false},
      {{{"withholdController", true}},
       "did not answer within 1 s when asked to create the web view",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    const auto failure = startup_failure(c.settings);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("the Microsoft Edge WebView2 Runtime " + c.text), std::string::npos)
        << *failure;
    EXPECT_EQ(failure->find(getIt) != std::string::npos, c.saysInstall) << *failure;
    if (const json& hr = *c.settings.begin(); hr.is_number()) {
      // The code, after the system's text of it where the system has one.
      char code[16];
      std::snprintf(code, sizeof code, "0x%08llX", hr.get<unsigned long long>());
      EXPECT_NE(failure->find(code), std::string::npos) << *failure;
    }
  }
}

HRESULT WINAPI no_known_folder(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path) {
  *path = nullptr;
  return E_FAIL;
}

// Without its own folder the runtime would keep the web view's data beside the executable.
TEST(WebView, AnUnknownLocalFolderFailsTheStartWithoutAskingTheRuntime) {
  const wintest::ImportPatch patch("shell32.dll", "SHGetKnownFolderPath",
                                   reinterpret_cast<void*>(&no_known_folder));
  ASSERT_TRUE(patch.patched());
  const auto failure = startup_failure(json::object());
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("the web view has no folder for its data: the user's local "
                          "application-data folder is unknown"),
            std::string::npos)
      << *failure;
  EXPECT_EQ(count(StandIn(), "call", "CreateWebViewEnvironmentWithOptionsInternal"), 0u);
}

}  // namespace
