#include "src/dispatch.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/support.hpp"

namespace fs = std::filesystem;
using appshell::CommandCall;
using appshell::CommandReply;
using appshell::Json;
using appshell::Payload;

namespace {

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

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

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
      // NUL, quotes, backslashes and line breaks reach the reply unchanged.
      {"run_wsl",
       {{"args", {"printf", "q\"\\\\b\\000c\\nd"}}},
       true,
       std::string("q\"\\b\0c\nd", 8)},
      {"run_wsl_show", {{"args", {"echo", "shown"}}}, true, "shown"},
      {"run_cmd", {{"bin", "sh"}, {"args", {"-c", "echo ran; exit 2"}}}, true, "ran"},
      {"run_cmd_show", {{"bin", "sh"}, {"args", {"-c", "exit 5"}}}, true, ""},
      {"run_cmd",
       {{"bin", "lumenstart-no-such-program"}, {"args", Json::array()}},
       false,
       R"(Error { kind: NotFound, message: "program not found" })"},
      {"check_exist", {{"path", "/a/true"}}, true, true},
      {"check_exist", {{"path", "/a/True"}}, true, false},
  };
  for (const auto& c : cases) {
    const CommandReply r = call(c.name, c.arguments);
    EXPECT_EQ(r.ok, c.ok) << c.name << " " << c.arguments;
    EXPECT_EQ(r.value, c.value) << c.name << " " << c.arguments;
  }
}

TEST(Dispatch, ManyRunWslCallsAtOnceSettleOutOfOrderWithoutLeaks) {
  constexpr int kCalls = 64;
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
