// The page channel: which calls are answered, by whom, and with which texts.
#include "appshell/core/shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "tests/unit/support.hpp"

namespace {

using appshell::Json;
using testsupport::FakeBackend;

// A facility that counts the calls that reach it.
class Probe final : public appshell::Facility {
 public:
  explicit Probe(std::atomic<int>& hits)
      : Facility({{"execute",
                   appshell::AnswerNow([&hits](appshell::App&, const appshell::FacilityCall&) {
                     ++hits;
                     return appshell::Result<Json>(Json("ran"));
                   })}}) {}
  std::string_view name() const override { return "shell"; }
};

struct Fixture : ::testing::Test {
  std::vector<std::string> scripts;
  std::atomic<int> facilityHits{0};
  std::atomic<int> handlerHits{0};
  FakeBackend* backend = nullptr;
  std::unique_ptr<appshell::Shell> shell;
  const appshell::WebviewHandle main{"main", "main", testsupport::kEmbeddedPage};

  void SetUp() override {
    appshell::Builder builder;
    builder.facility(std::make_unique<Probe>(facilityHits))
        .command_handler([this](appshell::WorkerPool&, appshell::CommandCall call) {
          if (call.commandName != "run_wsl") return false;
          ++handlerHits;
          call.reply.resolve("handled");
          return true;
        })
        .workers(1);
    auto built = testsupport::build_shell(builder, scripts);
    ASSERT_TRUE(built.shell);
    shell = std::move(built.shell);
    backend = built.backend;
  }

  void call(const std::string& name, const appshell::WebviewHandle& from, const std::string& key,
            Json payload = Json::object()) {
    Json msg = {{"cmd", name}, {"callback", 11}, {"error", 22}, {"payload", payload}, {"key", key}};
    shell->on_message(msg.dump(), from);
    backend->drain();
  }
};

TEST_F(Fixture, RepliesReachTheCallbackOfTheirOutcome) {
  call("run_wsl", main, shell->key());
  call("nope", main, shell->key());
  call("plugin:shell|execute", main, shell->key());
  call("plugin:shell|stdin_write", main, shell->key());
  call("plugin:fs|scope-app-index", main, shell->key());
  const std::vector<std::string> expected = {
      R"(window.__APPSHELL_INTERNALS__.runCallback(11,"handled"))",
      R"(window.__APPSHELL_INTERNALS__.runCallback(22,"Command nope not found"))",
      R"(window.__APPSHELL_INTERNALS__.runCallback(11,"ran"))",
      R"(window.__APPSHELL_INTERNALS__.runCallback(22,"Command plugin:shell|stdin_write not allowed by ACL"))",
      R"(window.__APPSHELL_INTERNALS__.runCallback(22,"Command scope-app-index not found"))",
  };
  EXPECT_EQ(scripts, expected);
  EXPECT_EQ(handlerHits, 1);
  EXPECT_EQ(facilityHits, 1);
}

TEST_F(Fixture, CallsWithoutThisRunsKeyAreDroppedUnanswered) {
  for (const std::string& key : {std::string(), std::string("0123"), shell->key() + " "}) {
    call("run_wsl", main, key);
    call("plugin:shell|execute", main, key);
  }
  shell->on_message("not json", main);
  shell->on_message(R"({"cmd":"run_wsl","callback":1,"error":2})", main);
  backend->drain();
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(handlerHits + facilityHits, 0);
}

TEST_F(Fixture, RefusedFacilityCallsStartNothing) {
  const appshell::WebviewHandle other{"other", "other", testsupport::kEmbeddedPage};
  call("plugin:shell|execute", other, shell->key());
  EXPECT_EQ(facilityHits, 0);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("not allowed by ACL"), std::string::npos);
  // The program's own commands are not checked against the table, whichever window calls.
  call("run_wsl", other, shell->key());
  EXPECT_EQ(handlerHits, 1);
}

// A document of any other origin is not the page: even with this run's key, its calls are
// dropped unanswered, the program's own commands included.
TEST_F(Fixture, CallsFromOtherOriginsAreDroppedUnanswered) {
  const std::string origin(appshell::kOrigin);
  // The other platform's form and the https form are foreign too.
  for (const std::string& url :
       {std::string("https://example.com/"), std::string("http://127.0.0.1:8000/index.html"),
        origin + ".evil/", origin + "x/index.html", "blob:" + origin + "/x",
        std::string("about:blank"), std::string(), std::string("https://appshell.localhost/"),
        std::string(origin.starts_with("http:") ? "appshell://localhost/"
                                                : "http://appshell.localhost/")}) {
    const appshell::WebviewHandle stranger{"main", "main", url};
    for (const std::string name : {"run_wsl", "nope", "plugin:shell|execute"})
      call(name, stranger, shell->key());
  }
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(handlerHits + facilityHits, 0);
  for (const std::string& url : {origin + "/", origin + "/index.html?x#y"}) {
    call("run_wsl", {"main", "main", url}, shell->key());
    call("plugin:shell|execute", {"main", "main", url}, shell->key());
  }
  EXPECT_EQ(handlerHits, 2);
  EXPECT_EQ(facilityHits, 2);
}

// An exception out of a facility, its work on the worker pool or the command handler becomes
// the call's failure reply with its text, instead of unwinding into the main loop or ending a
// worker.
TEST(Channel, ExceptionsAtTheRoutingEdgeBecomeFailureReplies) {
  class Throwing final : public appshell::Facility {
   public:
    Throwing()
        : Facility({{"read_dir",
                     appshell::AnswerNow([](appshell::App&, const appshell::FacilityCall& call)
                                             -> appshell::Result<Json> {
                       throw std::filesystem::filesystem_error(
                           "loop", call.command, std::make_error_code(std::errc::too_many_links));
                     })},
                    {"read_file",
                     appshell::AnswerOnPool([](appshell::App&, const appshell::FacilityCall&) {
                       return appshell::Result<appshell::FacilityWork>(
                           appshell::FacilityWork([](const appshell::ReplyHandle&) {
                             throw std::runtime_error("worker broke");
                           }));
                     })}}) {}
    std::string_view name() const override { return "fs"; }
  };
  std::vector<std::string> scripts;
  appshell::Builder builder;
  builder.facility(std::make_unique<Throwing>())
      .command_handler([](appshell::WorkerPool&, appshell::CommandCall call) -> bool {
        if (call.commandName == "answer_then_throw") call.reply.resolve("first");
        throw std::runtime_error("handler broke");
      })
      .workers(1);
  auto [shell, backend] = testsupport::build_shell(builder, scripts);
  ASSERT_TRUE(shell);
  const appshell::WebviewHandle main{"main", "main", testsupport::kEmbeddedPage};
  for (const std::string name :
       {"plugin:fs|read_dir", "run_wsl", "answer_then_throw", "plugin:fs|read_file"}) {
    Json msg = {{"cmd", name}, {"callback", 1}, {"error", 2}, {"key", shell->key()}};
    shell->on_message(msg.dump(), main);
  }
  ASSERT_TRUE(shell->workers().wait_idle(std::chrono::seconds(60)));
  backend->drain();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_TRUE(scripts[0].starts_with(
      "window.__APPSHELL_INTERNALS__.runCallback(2,\"filesystem error: loop"))
      << scripts[0];
  EXPECT_EQ(scripts[1], R"(window.__APPSHELL_INTERNALS__.runCallback(2,"handler broke"))");
  // A call already answered keeps its one reply.
  EXPECT_EQ(scripts[2], R"(window.__APPSHELL_INTERNALS__.runCallback(1,"first"))");
  EXPECT_EQ(scripts[3], R"(window.__APPSHELL_INTERNALS__.runCallback(2,"worker broke"))");
}

// What the page's JSON.stringify writes for a lone UTF-16 surrogate, the reader refuses; a call
// that carries the key is still answered, with the reader's text, whether it is a page command
// or a facility call. A well-formed pair reads as usual.
TEST(Channel, CallsTheReaderRefusesSettleWithItsText) {
  std::vector<std::string> scripts;
  std::atomic<int> facilityHits{0};
  appshell::Builder builder;
  builder.facility(std::make_unique<Probe>(facilityHits))
      .command_handler([](appshell::WorkerPool&, appshell::CommandCall call) {
        if (call.commandName != "greet") return false;
        call.reply.resolve(std::get<Json>(call.arguments)["name"]);
        return true;
      })
      .workers(1);
  auto [shell, backend] = testsupport::build_shell(builder, scripts);
  ASSERT_TRUE(shell);
  const appshell::WebviewHandle main{"main", "main", testsupport::kEmbeddedPage};
  auto send = [&](const std::string& cmd, const std::string& payload, const std::string& key) {
    scripts.clear();
    shell->on_message(R"({"cmd":")" + cmd + R"(","callback":1,"error":2,"payload":)" + payload +
                          R"(,"key":")" + key + R"("})",
                      main);
    backend->drain();
  };
  for (const auto& [cmd, payload] :
       {std::pair<std::string, std::string>{"greet", R"({"name":"\ud83d"})"},
        {"plugin:shell|execute", R"({"program":"a\uDE00b"})"}}) {
    SCOPED_TRACE(cmd);
    send(cmd, payload, shell->key());
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(scripts[0].starts_with(
        R"(window.__APPSHELL_INTERNALS__.runCallback(2,"[json.exception.parse_error.101])"));
    EXPECT_NE(scripts[0].find("surrogate"), std::string::npos) << scripts[0];
    send(cmd, payload, "wrong");
    EXPECT_TRUE(scripts.empty());
  }
  EXPECT_EQ(facilityHits, 0);
  send("greet", R"({"name":"\ud83d\ude00 \\ud83d"})", shell->key());
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0],
            "window.__APPSHELL_INTERNALS__.runCallback(1,\"\xF0\x9F\x98\x80 \\\\ud83d\")");
}

// Start-up failures end the run with 101 and the whole fatal message; a good start ends with
// 0 once the loop is over.
TEST(StartupFailures, ComeBackAsTheFatalMessage) {
  struct Case {
    bool failWindow;
    bool failHook;
    int code;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {false, false, 0, std::nullopt},
      {true, false, 101,
       "error while running application: failed to create window main: no display"},
      {false, true, 101,
       "Failed to setup app: error encountered during setup hook: Permission denied"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> scripts;
    int hookCalls = 0;
    appshell::Builder builder;
    builder.workers(1).setup([&](appshell::App&) -> appshell::Result<void> {
      ++hookCalls;
      if (c.failHook) return appshell::make_error("Permission denied");
      return {};
    });
    auto shell = testsupport::build_shell(builder, scripts, c.failWindow).shell;
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->run(), c.code);
    EXPECT_EQ(shell->startup_failure(), c.message);
    // The hook runs once, and only after the window exists.
    EXPECT_EQ(hookCalls, c.failWindow ? 0 : 1);
  }
}

// A web view that runs the page scripts in every frame of every origin gets them behind a guard
// that lets them act only in a top-level document of this platform's embedded origin, whole.
TEST(EmbeddedOrigin, PagesLoadFromItAndGuardedScriptsActOnlyThere) {
  const std::string origin(appshell::kOrigin);
  EXPECT_EQ(appshell::page_url({true, "index.html"}), origin + "/index.html");
  EXPECT_EQ(appshell::page_url({false, "https://example.com/"}), "https://example.com/");
  EXPECT_EQ(appshell::embedded_top_level_only("run(); // last"),
            "if (window.top === window && window.location.origin === \"" + origin +
                "\") {\nrun(); // last\n}\n");
}

TEST(RandomKey, IsFreshEachTime) {
  auto a = appshell::random_key();
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *appshell::random_key());
}

}  // namespace
