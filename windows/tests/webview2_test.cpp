// The product's shell on the Win32 backend with its web view on the stand-in runtime: the page's
// files as the web view receives them, the trust boundary, the page channel, and the page
// scripts' guard. The stand-in plays the page and records what the backend did.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "appshell/base/wide_text.hpp"
#include "appshell/core/shell.hpp"
#include "appshell/win32/win32_backend.hpp"
#include "config/context.hpp"
#include "src/dispatch.hpp"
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
  // The program's page commands; its log facility stays out, as a process installs one logger.
  appshell::Builder builder;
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
  wintest::expect_clean(standIn.check());
}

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

}  // namespace
