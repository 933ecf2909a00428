#include "src/dispatch.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "windows/tests/wsl_standin.hpp"
#else
#include "src/host.hpp"
#include "tests/unit/product_support.hpp"
#endif

namespace fs = std::filesystem;
using appshell::CommandCall;
using appshell::CommandReply;
using appshell::Json;
using appshell::Payload;

namespace {

#ifdef _WIN32
// The wsl.exe stand-in notes every start; `marker` is only ever a name here.
struct FakeWsl : wintest::WslStandIn {
  static fs::path dir() { return fs::temp_directory_path(); }
  static fs::path started_log() { return fs::path(record_file()); }
};
#else
// A fake `wsl` that notes every start in a log beside it and runs its arguments.
class FakeWsl : public ::testing::Environment {
 public:
  static fs::path dir() { return temp->path(); }
  static fs::path started_log() { return dir() / "started.log"; }
  void SetUp() override {
    temp.emplace("lumenstart-dispatch");
    for (const char* name : {"wsl", "marker"}) {
      temp->script(name, "echo \"$0\" >> '" + started_log().string() + "'\nexec \"$@\"");
    }
    path_.emplace("PATH", dir().string() + ":" + std::getenv("PATH"));
  }
  void TearDown() override {
    path_.reset();
    temp.reset();
  }

 private:
  static inline std::optional<testsupport::TempDir> temp;
  std::optional<testsupport::EnvScope> path_;
};
#endif
const auto* const kFakeWsl = ::testing::AddGlobalTestEnvironment(new FakeWsl);

// A call whose responder hands the reply to a future.
struct PendingCall {
  CommandCall call;
  std::shared_ptr<std::promise<CommandReply>> promise =
      std::make_shared<std::promise<CommandReply>>();
  std::future<CommandReply> reply = promise->get_future();
};

PendingCall make_call(std::string name, Payload arguments) {
  PendingCall p;
  p.call.commandName = name;
  p.call.arguments = std::move(arguments);
  p.call.reply.commandName = std::move(name);
  p.call.reply.responder = std::make_shared<appshell::Responder>(
      [promise = p.promise](CommandReply r) { promise->set_value(std::move(r)); });
  return p;
}

// Dispatches on a small pool and waits for the one reply.
CommandReply call(std::string name, Payload arguments) {
  appshell::WorkerPool workers(2);
  auto p = make_call(std::move(name), std::move(arguments));
  EXPECT_TRUE(lumenstart::dispatch_command(workers, std::move(p.call)));
  return p.reply.get();
}

#ifndef _WIN32
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
#endif

}  // namespace

TEST(Dispatch, GreetIsAnsweredBeforeDispatchReturns) {
  appshell::WorkerPool workers(1);
  auto world = make_call("greet", Json{{"name", "World"}});
  ASSERT_TRUE(lumenstart::dispatch_command(workers, std::move(world.call)));
  ASSERT_EQ(world.reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const CommandReply r = world.reply.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "Hello, World! You've been greeted from C++!");

  auto empty = make_call("greet", Json::object());
  ASSERT_TRUE(lumenstart::dispatch_command(workers, std::move(empty.call)));
  const CommandReply e = empty.reply.get();
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.value,
            "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST(Dispatch, UnmatchedNamesAreGivenBackUnanswered) {
  appshell::WorkerPool workers(1);
  for (std::string name : {"Greet", "RUN_WSL", "run_wsl2", "greet ", "", "plugin:log|log",
                           "run_cmd_sho", "check_exis"}) {
    auto p = make_call(name, Json::object());
    auto responder = p.call.reply.responder;  // the shell keeps its own reference
    EXPECT_FALSE(lumenstart::dispatch_command(workers, std::move(p.call))) << name;
    // The shell still holds the responder and answers it (see the channel tests).
    EXPECT_FALSE(responder->used()) << name;
  }
}

TEST(Dispatch, ArgumentErrorsRejectAndStartNothing) {
  const std::string marker = (FakeWsl::dir() / "marker").string();
  const std::string bytes_payload = "but the IPC call used a bytes payload";
  const std::string bad_timeout =
      "invalid args `timeoutMs` for command `run_wsl`: expected a whole number of milliseconds "
      "from 1 to 2147483647";
  const struct {
    std::string name;
    Payload arguments;
    std::string error;
  } cases[] = {
      {"run_wsl", Json::object(),
       "invalid args `args` for command `run_wsl`: command run_wsl missing required key args"},
      {"run_wsl", Json{{"ARGS", Json::array()}},
       "invalid args `args` for command `run_wsl`: command run_wsl missing required key args"},
      {"run_wsl", Json("args"),
       "invalid args `args` for command `run_wsl`: command run_wsl missing required key args"},
      {"run_wsl", Json(7),
       "invalid args `args` for command `run_wsl`: command run_wsl missing required key args"},
      {"run_wsl", appshell::Bytes{1, 2},
       "invalid args `args` for command `run_wsl`: command run_wsl expected a value for key args " +
           bytes_payload},
      {"run_wsl", Json{{"args", nullptr}},
       "invalid args `args` for command `run_wsl`: [json.exception.type_error.302] type must be "
       "array, but is null"},
      {"run_wsl", Json{{"args", "echo hi"}},
       "invalid args `args` for command `run_wsl`: [json.exception.type_error.302] type must be "
       "array, but is string"},
      {"run_wsl", Json{{"args", Json::array()}, {"timeoutMs", 0}}, bad_timeout},
      {"run_wsl", Json{{"args", Json::array()}, {"timeoutMs", -5}}, bad_timeout},
      {"run_wsl", Json{{"args", Json::array()}, {"timeoutMs", 1.5}}, bad_timeout},
      {"run_wsl", Json{{"args", Json::array()}, {"timeoutMs", "15000"}}, bad_timeout},
      {"run_wsl", Json{{"args", Json::array()}, {"timeoutMs", 2147483648u}}, bad_timeout},
      {"run_wsl", Json{{"args", Json::array()}, {"timeoutMs", UINT64_MAX}}, bad_timeout},
      {"run_wsl_show", Json{{"args", Json::array({"echo", 1})}},
       "invalid args `args` for command `run_wsl_show`: [json.exception.type_error.302] type must "
       "be string, but is number"},
      {"run_cmd", Json::object(),
       "invalid args `bin` for command `run_cmd`: command run_cmd missing required key bin"},
      {"run_cmd", Json{{"bin", marker}},
       "invalid args `args` for command `run_cmd`: command run_cmd missing required key args"},
      {"run_cmd_show", Json{{"bin", 5}, {"args", Json::array({"x"})}},
       "invalid args `bin` for command `run_cmd_show`: [json.exception.type_error.302] type must "
       "be string, but is number"},
      {"run_cmd_show", Json{{"bin", marker}, {"args", Json::object()}},
       "invalid args `args` for command `run_cmd_show`: [json.exception.type_error.302] type must "
       "be array, but is object"},
      {"check_exist", Json{{"path", nullptr}},
       "invalid args `path` for command `check_exist`: [json.exception.type_error.302] type must "
       "be string, but is null"},
      {"check_exist", appshell::Bytes{},
       "invalid args `path` for command `check_exist`: command check_exist expected a value for "
       "key path " +
           bytes_payload},
      {"greet", Json{{"name", true}},
       "invalid args `name` for command `greet`: [json.exception.type_error.302] type must be "
       "string, but is boolean"},
  };
  for (const auto& c : cases) {
    const CommandReply r = call(c.name, c.arguments);
    EXPECT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.value, c.error);
  }
  EXPECT_FALSE(fs::exists(FakeWsl::started_log()));
}

TEST(Dispatch, RepliesOfEachCommand) {
  const struct {
    std::string name;
    Json arguments;
    bool ok;
    Json value;
  } cases[] = {
      {"run_wsl", {{"args", Json::array()}, {"unread", 1}}, true, ""},
#ifdef _WIN32
      // wsl.exe writes its lists in UTF-16LE: the NULs and the line ends reach the reply.
      {"run_wsl", {{"args", {"-l", "-q"}}}, true, std::string("U\0b\0u\0\r\0\n\0", 10)},
      {"run_wsl_show", {{"args", {"echo", "shown"}}}, true, "shown"},
      {"run_cmd", {{"bin", "wsl"}, {"args", {"echo", "ran"}}}, true, "ran"},
      {"run_cmd_show", {{"bin", "wsl"}, {"args", {"exit", "5"}}}, true, ""},
#else
      // NUL, quotes, backslashes and line breaks reach the reply unchanged.
      {"run_wsl",
       {{"args", {"printf", "q\"\\\\b\\000c\\nd"}}},
       true,
       std::string("q\"\\b\0c\nd", 8)},
      {"run_wsl_show", {{"args", {"echo", "shown"}}}, true, "shown"},
      // A limit changes nothing for a child that ends within it, and ends one that does not.
      {"run_wsl", {{"args", {"echo", "in time"}}, {"timeoutMs", 60000}}, true, "in time"},
      {"run_wsl",
       {{"args", {"sleep", "60"}}, {"timeoutMs", 100}},
       false,
       R"(Error { kind: TimedOut, message: "program did not end within 100 ms" })"},
      {"run_cmd", {{"bin", "sh"}, {"args", {"-c", "echo ran; exit 2"}}}, true, "ran"},
      {"run_cmd_show", {{"bin", "sh"}, {"args", {"-c", "exit 5"}}}, true, ""},
#endif
      {"run_cmd",
       {{"bin", "lumenstart-no-such-program"}, {"args", Json::array()}},
       false,
       R"(Error { kind: NotFound, message: "program not found" })"},
      {"check_exist", {{"path", "/a/true"}}, true, true},
      {"check_exist", {{"path", "/a/True"}}, true, false},
  };
#ifdef _WIN32
  wintest::EnvScope distros(L"LUMENSTART_WSL_DISTROS", L"Ubu");
#endif
  for (const auto& c : cases) {
    const CommandReply r = call(c.name, c.arguments);
    EXPECT_EQ(r.ok, c.ok) << c.name << " " << c.arguments;
    EXPECT_EQ(r.value, c.value) << c.name << " " << c.arguments;
  }
}

#ifndef _WIN32
TEST(Dispatch, ManyRunWslCallsAtOnceSettleOutOfOrderWithoutLeaks) {
  constexpr int kCalls = 64;
  // The page's first child starts the process layer's watchdog, whose socket stays for the
  // life of the process.
  ASSERT_TRUE(call("run_wsl", Json{{"args", {"true"}}}).ok);
  const std::size_t before = open_descriptors();
  std::mutex m;
  std::vector<int> settled;
  std::vector<CommandReply> replies(kCalls);
  // The first call answers only once every other one has settled, which a dispatcher that
  // settled calls in the order they came could never do. Its wait is bounded so that such a
  // dispatcher fails the test instead of hanging it.
  const fs::path others_settled = FakeWsl::dir() / "others-settled";
  fs::remove(others_settled);
  {
    appshell::WorkerPool workers(kCalls);
    for (int i = 0; i < kCalls; ++i) {
      const std::string script = i == 0
                                     ? "for _ in $(seq 6000); do [ -e '" + others_settled.string() +
                                           "' ] && break; sleep 0.01; done; echo 0"
                                     : "echo " + std::to_string(i);
      CommandCall call;
      call.commandName = "run_wsl";
      call.arguments = Json{{"args", {"sh", "-c", script}}};
      call.reply.responder = std::make_shared<appshell::Responder>([&, i](CommandReply r) {
        std::lock_guard lock(m);
        replies[i] = std::move(r);
        settled.push_back(i);
        if (settled.size() == kCalls - 1u) std::ofstream{others_settled};
      });
      ASSERT_TRUE(lumenstart::dispatch_command(workers, std::move(call)));
    }
  }  // the pool runs every task to its end
  ASSERT_EQ(settled.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_TRUE(replies[i].ok);
    EXPECT_EQ(replies[i].value, std::to_string(i));
  }
  EXPECT_EQ(settled.back(), 0);
  EXPECT_EQ(open_descriptors(), before);
}

// While every `wsl` hangs, the dispatcher holds at most 32 of its children and 32 more calls
// waiting, refuses the rest at once, and every other command still answers; once `wsl`
// answers, every call taken settles.
TEST(Dispatch, AHungWslHoldsABoundedNumberOfChildrenAndStarvesNoOtherCommand) {
  constexpr int kTaken = appshell::WorkerPool::kKindRunning + appshell::WorkerPool::kKindWaiting;
  const fs::path hanging = FakeWsl::dir() / "hanging";
  const fs::path started = FakeWsl::dir() / "hung-starts";
  std::ofstream{hanging};
  fs::remove(started);
  const std::string script = "echo >> '" + started.string() + "'; while [ -e '" + hanging.string() +
                             "' ]; do sleep 0.05; done; echo done";
  auto starts = [&] {
    std::ifstream in(started);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  };
  std::vector<PendingCall> hung;
  {
    appshell::WorkerPool workers(2);
    for (int i = 0; i < kTaken + 1; ++i) {
      hung.push_back(make_call("run_wsl", Json{{"args", {"sh", "-c", script}}}));
      ASSERT_TRUE(lumenstart::dispatch_command(workers, std::move(hung.back().call)));
    }
    // The one past the limit is refused at once.
    ASSERT_EQ(hung.back().reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const CommandReply refused = hung.back().reply.get();
    hung.pop_back();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "too many calls of run_wsl are under way");

    for (auto [name, args] :
         {std::pair<std::string, Json>{"run_cmd", {{"bin", "true"}, {"args", Json::array()}}},
          {"check_exist", {{"path", "true"}}},
          {"run_wsl_show", {{"args", {"true"}}}}}) {
      auto other = make_call(name, args);
      ASSERT_TRUE(lumenstart::dispatch_command(workers, std::move(other.call)));
      ASSERT_EQ(other.reply.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
      EXPECT_TRUE(other.reply.get().ok) << name;
    }
    for (int i = 0; i < 600 && starts() < appshell::WorkerPool::kKindRunning; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(starts(), appshell::WorkerPool::kKindRunning);
    fs::remove(hanging);
  }  // the pool runs every task taken to its end
  for (auto& call : hung) {
    const CommandReply reply = call.reply.get();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, "done");
  }
  EXPECT_EQ(starts(), static_cast<std::size_t>(kTaken));
}

// The program's own dispatcher behind the real channel: names it does not know come back
// from the shell with the exact text, and greet is answered at once.
TEST(ChannelWithDispatcher, UnknownNamesAreRejectedByTheShell) {
  std::vector<std::string> scripts;
  appshell::Builder builder;
  builder.command_handler(&lumenstart::dispatch_command).workers(1);
  auto [shell, backend] = testsupport::build_product_shell(builder, scripts);
  ASSERT_TRUE(shell);
  const appshell::WebviewHandle main{"main", "main", testsupport::kEmbeddedPage};
  for (const std::string name : {"Greet", "RUN_WSL", "run_wsl2", "greet ", "", "greet"}) {
    scripts.clear();
    Json msg = {{"cmd", name},
                {"callback", 1},
                {"error", 2},
                {"payload", {{"name", "World"}}},
                {"key", shell->key()}};
    shell->on_message(msg.dump(), main);
    backend->drain();
    ASSERT_EQ(scripts.size(), 1u) << name;
    const std::string expected =
        name == "greet"
            ? R"(window.__APPSHELL_INTERNALS__.runCallback(1,"Hello, World! You've been greeted from C++!"))"
            : "window.__APPSHELL_INTERNALS__.runCallback(2," +
                  Json(appshell::command_not_found(name)).dump() + ")";
    EXPECT_EQ(scripts[0], expected) << name;
  }
  EXPECT_EQ(appshell::command_not_found(""), "Command  not found");
}

// Whatever the page sends with this run's key is answered exactly once, on the callback of its
// outcome, whichever layer answers it; a call without the key is never answered.
TEST(Channel, EveryCallSettlesExactlyOnce) {
  testsupport::TempDir home("lumenstart-settle");
  testsupport::EnvScope data("XDG_DATA_HOME", (home.path() / "data").string());
  testsupport::EnvScope config("XDG_CONFIG_HOME", (home.path() / "config").string());
  std::vector<std::string> scripts;
  appshell::Builder builder = lumenstart::make_builder();
  builder.workers(2);
  auto built = testsupport::build_product_shell(builder, scripts);
  ASSERT_TRUE(built.shell);
  appshell::Shell& shell = *built.shell;
  testsupport::FakeBackend* backend = built.backend;
  const appshell::WebviewHandle main{"main", "main", testsupport::kEmbeddedPage};

  struct Call {
    std::string name;
    Json payload;
    bool ok;
  };
  const std::vector<Call> calls = {
      {"greet", {{"name", "World"}}, true},               // page command, answered at once
      {"check_exist", {{"path", "/nonexistent"}}, true},  // page command on a worker
      {"greet", {{"name", 7}}, false},                    // bad arguments, at once
      {"run_wsl", {{"args", "not a list"}}, false},       // bad arguments, on a worker
      {"plugin:os|platform", Json::object(), true},       // granted facility command
      {"plugin:path|resolve_directory", {{"directory", 0}}, false},  // ... with bad arguments
      {"plugin:fs|mkdir", {{"path", "/tmp/x"}}, false},              // granted, but not built
      {"plugin:shell|stdin_write", Json::object(), false},           // refused
      {"plugin:nosuch|anything", Json::object(), false},             // unknown facility
      {"plugin:", Json::object(), false},                            // no facility at all
      {"nope", Json::object(), false},                               // unknown name
  };
  // Call i answers on 2i+1 when it succeeds and on 2i+2 when it fails.
  auto send = [&](std::size_t i, const Call& c, const std::string& key) {
    Json msg = {{"cmd", c.name},
                {"callback", 2 * i + 1},
                {"error", 2 * i + 2},
                {"payload", c.payload},
                {"key", key}};
    shell.on_message(msg.dump(), main);
  };
  for (std::size_t i = 0; i < calls.size(); ++i) send(i, calls[i], shell.key());
  // The same calls without the key, on ids of their own.
  for (std::size_t i = 0; i < calls.size(); ++i) send(calls.size() + i, calls[i], "");

  auto answered = [&](std::uint32_t id) {
    const std::string prefix =
        "window.__APPSHELL_INTERNALS__.runCallback(" + std::to_string(id) + ",";
    return std::count_if(scripts.begin(), scripts.end(),
                         [&](const std::string& s) { return s.starts_with(prefix); });
  };
  for (int round = 0; round < 200 && scripts.size() < calls.size(); ++round) {
    shell.workers().wait_idle(std::chrono::milliseconds(50));
    backend->drain();
  }
  ASSERT_TRUE(shell.workers().wait_idle(std::chrono::seconds(5)));
  backend->drain();

  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].name + " " + calls[i].payload.dump());
    const auto ok = static_cast<std::uint32_t>(2 * i + 1);
    EXPECT_EQ(answered(calls[i].ok ? ok : ok + 1), 1);
    EXPECT_EQ(answered(calls[i].ok ? ok + 1 : ok), 0);
  }
  EXPECT_EQ(scripts.size(), calls.size());
}
#endif
