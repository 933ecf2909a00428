// The whole host under load: children that never end, a child that prints without pause, a
// burst of page log calls, and many threads writing to standard output at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "appshell/log/log.hpp"
#include "src/commands.hpp"
#include "src/host.hpp"
#include "tests/unit/product_support.hpp"

namespace fs = std::filesystem;
using appshell::Json;
using namespace std::chrono_literals;

namespace {

// Stand-ins first on PATH: `wsl` waits until the file "release" appears beside it (a hung
// wsl, as while WSL starts or updates); `cmd /c prog args…` runs prog with args.
fs::path g_bin;
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::StandInPrograms(
    g_bin, "host_load_test",
    {{"wsl", "#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; done\n"},
     {"cmd", "#!/bin/sh\nshift\nexec \"$@\"\n"}}));

// Points descriptor 1 somewhere else for a scope.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
  }
  ~StdoutTo() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
};

// The program's own shell (dispatcher, log, fs and shell facilities) behind the fake backend,
// in a fresh home; every script the shell evaluates in the page lands in `scripts`.
struct Host : ::testing::Test {
  testsupport::TempDir home{"lumenstart-load"};
  testsupport::EnvScope data{"XDG_DATA_HOME", (home.path() / "data").string()};
  testsupport::EnvScope config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  std::vector<std::string> scripts;
  std::unique_ptr<appshell::Shell> shell;
  testsupport::FakeBackend* backend = nullptr;
  const appshell::WebviewHandle main{"main", "main", testsupport::kEmbeddedPage};

  void SetUp() override {
    appshell::Builder builder = lumenstart::make_builder();
    auto built = testsupport::build_product_shell(builder, scripts);
    ASSERT_TRUE(built.shell);
    shell = std::move(built.shell);
    backend = built.backend;
  }
  void TearDown() override {
    std::ofstream(g_bin / "release").flush();
    if (shell) {
      EXPECT_TRUE(shell->workers().wait_idle(60s));
    }
    if (backend) backend->drain();
    shell.reset();  // ends the spawned readers before the logger goes
    appshell::log::uninstall();
    fs::remove(g_bin / "release");
  }

  // Call `id` answers on `id` when it succeeds and on `id + 1` when it fails.
  void call(std::uint32_t id, const std::string& name, Json payload) {
    Json msg = {{"cmd", name},
                {"callback", id},
                {"error", id + 1},
                {"payload", std::move(payload)},
                {"key", shell->key()}};
    shell->on_message(msg.dump(), main);
  }

  // Runs the main thread's work until `done` holds, for at most five minutes (a sanitizer tree
  // on a loaded machine is slow); false on timeout.
  template <class Done>
  bool pump_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      backend->drain();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // What the page has been sent so far, taken out of `scripts`: the value each call id was
  // answered with, and the values of the batched scripts by their function and first argument
  // (such as "runCallback(77" for channel 77).
  std::map<std::uint32_t, Json> answers;
  std::map<std::string, std::vector<Json>> batches;
  void collect() {
    static const std::string reply = "window.__APPSHELL_INTERNALS__.runCallback(";
    static const std::string head = "(()=>{const I=window.__APPSHELL_INTERNALS__;for(const v of ";
    for (const auto& s : scripts) {
      if (s.starts_with(reply)) {
        const auto comma = s.find(',');
        answers[static_cast<std::uint32_t>(std::stoul(s.substr(reply.size())))] =
            Json::parse(s.substr(comma + 1, s.size() - comma - 2));
      } else if (s.starts_with(head)) {
        const auto end = s.rfind("){try{I.");
        const auto call = s.substr(end + 8, s.find(",v)", end) - end - 8);
        auto& values = batches[call];
        for (auto& v : Json::parse(s.substr(head.size(), end - head.size()))) {
          values.push_back(std::move(v));
        }
      }
    }
    scripts.clear();
  }
};

// Sixteen `wsl` calls that hang, and 20,000 page log calls, hold back neither the other page
// commands nor the shell facility, and every log record still reaches the page.
TEST_F(Host, HungWslCallsAndALogBurstHoldOnlyThemselves) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  StdoutTo quiet(null);
  ::close(null);
  for (std::uint32_t i = 0; i < 16; ++i) call(1000 + 2 * i, "run_wsl", {{"args", Json::array()}});
  constexpr int kLogCalls = 20000;
  for (int i = 0; i < kLogCalls; ++i) {
    call(100000 + 2 * i, "plugin:log|log", {{"level", 3}, {"message", "m" + std::to_string(i)}});
  }
  call(1, "greet", {{"name", "World"}});
  call(3, "run_cmd", {{"bin", "/bin/echo"}, {"args", {"ran"}}});
  call(
      5, "plugin:shell|execute",
      {{"program", "exec-cmd"}, {"args", {"/c", "echo", "executed"}}, {"options", Json::object()}});

  ASSERT_TRUE(pump_until([&] {
    collect();
    return answers.contains(1) && answers.contains(3) && answers.contains(5);
  }));
  EXPECT_EQ(answers[1], "Hello, World! You've been greeted from C++!");
  EXPECT_EQ(answers[3], "ran");
  EXPECT_EQ(answers[5]["stdout"], "executed\n");
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_FALSE(answers.contains(1000 + 2 * i));

  const auto& events = batches["emitEvent(\"log://log\""];
  ASSERT_TRUE(pump_until([&] {
    collect();
    return events.size() >= kLogCalls;
  }));
  ASSERT_EQ(events.size(), std::size_t(kLogCalls));
  for (int i : {0, kLogCalls / 2, kLogCalls - 1}) {
    EXPECT_TRUE(
        events[i]["message"].get<std::string>().ends_with("[webview][INFO] m" + std::to_string(i)));
  }

  // Released, the hung calls settle too.
  std::ofstream(g_bin / "release").flush();
  ASSERT_TRUE(pump_until([&] {
    collect();
    for (std::uint32_t i = 0; i < 16; ++i) {
      if (!answers.contains(1000 + 2 * i)) return false;
    }
    return true;
  }));
}

// The live processes of a process group.
std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    if (std::sscanf(text.c_str() + paren + 1, " %c %d %d", &state, &parent, &pgrp) == 3 &&
        pgrp == group && state != 'Z') {
      members.push_back(std::stoi(name));
    }
  }
  return members;
}

// The page has gone (its web process died): every child it started, of every kind and
// whatever they started in turn, ends before the page loads again; the next page's spawns
// are served and end with the page's group as before.
TEST_F(Host, EndingThePageChildrenEndsEveryKind) {
  auto record = [&](const std::string& name) {
    const std::string file = (home.path() / name).string();
    return "echo $$ > " + file + ".tmp && mv " + file + ".tmp " + file + " && exec sleep 300";
  };
  auto pid_of = [&](const std::string& name) {
    pid_t pid = -1;
    std::ifstream(home.path() / name) >> pid;
    return pid;
  };
  const std::string background = (home.path() / "background").string();
  call(1, "run_wsl", {{"args", Json::array()}});
  call(3, "run_cmd", {{"bin", "/bin/sh"}, {"args", {"-c", record("run_cmd")}}});
  call(5, "plugin:shell|execute",
       {{"program", "exec-cmd"}, {"args", {"/c", "sh", "-c", record("execute")}}});
  call(7, "plugin:shell|spawn",
       {{"program", "exec-cmd"},
        {"args",
         {"/c", "sh", "-c",
          "sleep 300 >/dev/null 2>&1 & echo $! > " + background + ".tmp && mv " + background +
              ".tmp " + background + " && " + record("spawn")}},
        {"options", Json::object()},
        {"onEvent", "__CHANNEL__:70"}});
  const std::vector<std::string> names = {"run_cmd", "execute", "spawn", "background"};
  ASSERT_TRUE(pump_until(
      [&] { return std::ranges::all_of(names, [&](const auto& n) { return pid_of(n) > 0; }); }));
  const pid_t group = ::getpgid(pid_of("run_cmd"));
  ASSERT_NE(group, ::getpgrp());
  for (const auto& name : names) EXPECT_EQ(::getpgid(pid_of(name)), group) << name;

  shell->end_page_children();
  for (const auto& name : names) {
    EXPECT_TRUE(testsupport::wait_gone(pid_of(name))) << name << " still runs";
  }
  EXPECT_EQ(group_members(group), std::vector<pid_t>{}) << "the hung wsl is left";

  call(9, "plugin:shell|spawn",
       {{"program", "exec-cmd"},
        {"args", {"/c", "sh", "-c", record("next")}},
        {"options", Json::object()},
        {"onEvent", "__CHANNEL__:90"}});
  ASSERT_TRUE(pump_until([&] {
    collect();
    return answers.contains(9) && pid_of("next") > 0;
  }));
  EXPECT_EQ(answers[9]["pid"], pid_of("next"));
  const pid_t next = ::getpgid(pid_of("next"));
  EXPECT_NE(next, ::getpgrp());
  EXPECT_GE(group_members(next).size(), 2u) << "the new group has no watchdog";
  shell->end_page_children();
  EXPECT_TRUE(testsupport::wait_gone(pid_of("next")));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;  // the sanitizers' own bookkeeping would dwarf it
#else
constexpr bool kMeasuresMemory = true;
#endif

long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// 600,000 short lines (4.3 MB) from a spawned child reach the page whole and in order, while
// the host's peak memory grows by less than 64 MiB: the reader waits for the page. The
// sanitizer trees measure no memory and send a sixth of the lines, still many batches' worth.
TEST_F(Host, ChattyChildIsReadAtThePagesPace) {
  constexpr int kLines = kMeasuresMemory ? 600000 : 100000;
  constexpr long kBoundKiB = 64 * 1024;
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = peak_resident_kib();

  call(1, "plugin:shell|spawn",
       {{"program", "exec-cmd"},
        {"args", {"/c", "seq", "1", std::to_string(kLines)}},
        {"options", Json::object()},
        {"onEvent", "__CHANNEL__:77"}});
  int next = 1;
  std::size_t bytes = 0;
  bool terminated = false;
  std::string fault;
  auto& messages = batches["runCallback(77"];
  ASSERT_TRUE(pump_until([&] {
    collect();
    for (const auto& message : messages) {
      if (message["event"] == "Terminated" && !terminated) {
        terminated = true;
        if (message["payload"]["code"] != 0) fault = "exit " + message.dump();
      } else if (terminated || message["event"] != "Stdout" ||
                 message["payload"] != std::to_string(next)) {
        if (fault.empty()) fault = "line " + std::to_string(next) + ": " + message.dump();
      } else {
        bytes += message["payload"].get_ref<const std::string&>().size() + 1;
        ++next;
      }
    }
    messages.clear();  // as a page would let go of what it has shown
    return terminated || !fault.empty();
  }));
  EXPECT_EQ(fault, "");
  EXPECT_EQ(next, kLines + 1);
  std::size_t printed = 0;  // what `seq` wrote: each number's digits and a line end
  for (int n = 1; n <= kLines; ++n) printed += std::to_string(n).size() + 1;
  EXPECT_EQ(bytes, printed);
  const long grown = peak_resident_kib() - before;
  std::printf("peak resident memory grew by %ld KiB for %zu bytes of output\n", grown, bytes);
  if (kMeasuresMemory) {
    EXPECT_LT(grown, kBoundKiB);
  }
}

// run_cmd's prints and log records from many threads at once: every line comes out whole, even
// where one write is larger than a pipe writes at once.
TEST(StandardOutput, RunCmdPrintsAndLogRecordsNeverTear) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::string captured;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) captured.append(buffer, n);
  });

  const std::string arg(5000, 'a');
  const std::string message(6000, 'm');
  constexpr int kCmdThreads = 16, kCmdCalls = 10, kLogThreads = 4, kLogRecords = 200;
  {
    StdoutTo pipe(fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(appshell::log::install({}).ok());
    std::vector<std::thread> threads;
    for (int t = 0; t < kCmdThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCmdCalls; ++i)
          EXPECT_TRUE(lumenstart::run_cmd("/bin/echo", {arg}).ok());
      });
    }
    for (int t = 0; t < kLogThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kLogRecords; ++i) appshell::log::info("load", message);
      });
    }
    for (auto& t : threads) t.join();
    appshell::log::uninstall();
  }
  reader.join();
  ::close(fds[0]);

  auto output = appshell::process::output({.program = "/bin/echo", .args = {arg}});
  ASSERT_TRUE(output.ok());
  const std::string printedArgs = lumenstart::format_arg_list({arg}) + "\n";
  const std::string printedOutput = lumenstart::format_output(*output) + "\n";
  const std::string logged = "][load][INFO] " + message + "\n";
  // Reads the output whole block by whole block; anything else is a torn line.
  int args = 0, outputs = 0, records = 0;
  std::string_view rest = captured;
  while (!rest.empty()) {
    if (rest.starts_with(printedArgs)) {
      rest.remove_prefix(printedArgs.size());
      ++args;
    } else if (rest.starts_with(printedOutput)) {
      rest.remove_prefix(printedOutput.size());
      ++outputs;
    } else if (const auto at = rest.find(logged);
               rest.starts_with("[") && at != std::string_view::npos && at < 30 &&
               rest.substr(0, at).find('\n') == std::string_view::npos) {
      rest.remove_prefix(at + logged.size());
      ++records;
    } else {
      ADD_FAILURE() << "torn at " << captured.size() - rest.size() << ": " << rest.substr(0, 200);
      break;
    }
  }
  EXPECT_EQ(args, kCmdThreads * kCmdCalls);
  EXPECT_EQ(outputs, kCmdThreads * kCmdCalls);
  EXPECT_EQ(records, kLogThreads * kLogRecords);
}

}  // namespace
