// A spawned child's output on its way to the page: `seq 1 600000` (4 MB of short lines)
// through the shell facility to a main loop that takes each script at once, against the same
// child read directly from its pipe. Also prints how far the host's peak memory grew.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "appshell/core/shell.hpp"
#include "appshell/log/log.hpp"
#include "bench/path_folder.hpp"
#include "config/context.hpp"
#include "src/host.hpp"

extern char** environ;
namespace fs = std::filesystem;
using appshell::Json;

namespace {

// Shared by both benchmarks, so both read the same 600,000 lines from `seq`.
constexpr const char* kLines = "600000";

// A main loop on a thread of its own; a script "runs" once its text has been looked through.
class LoopBackend final : public appshell::Backend {
 public:
  // `thread_` is declared last, so the mutex, condition variable and queue are already built when
  // the new thread enters `loop`.
  LoopBackend() : thread_([this] { loop(); }) {}
  // Stopping is set under the lock before the wake-up. `loop` returns only once the queue is
  // empty, so work posted before destruction still runs.
  ~LoopBackend() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Work runs later on the loop thread, in the order it was posted.
  void post_main(appshell::UniqueFunction<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    changed_.notify_all();
  }
  // Each script is scanned for the Terminated event text; all other scripts are dropped after the
  // search. Only a match is counted.
  void eval(std::string_view, const std::string& script) override {
    if (script.find("\"event\":\"Terminated\"") == std::string::npos) return;
    std::lock_guard lock(mutex_);
    ++ended_;
    changed_.notify_all();
  }
  void eval_all(const std::string&) override {}
  appshell::Result<void> create_window(const appshell::WindowSettings&) override { return {}; }
  appshell::Window* window(std::string_view) override { return nullptr; }
  void run(appshell::Shell&) override {}

  // Blocks until at least `count` terminations have been seen. The count never resets, so the n-th
  // iteration waits for n.
  void wait_ended(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ >= count; });
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Reached either with work to do or when stopping. An empty queue here means stopping,
      // because pending work is run before leaving.
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // The lock is released while work runs, so the work can call `post_main` or `eval`, which
      // take the same mutex.
      lock.unlock();
      work();
      // Destroys the callable, and whatever it holds, before the lock is taken again.
      work = {};
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<appshell::UniqueFunction<void()>> queue_;
  bool stopping_ = false;
  int ended_ = 0;
  std::thread thread_;
};

// `cmd /c prog args…` runs prog with args, first on PATH.
class CmdStandIn {
 public:
  CmdStandIn() {
    // The script shifts off "/c" and execs the rest, so "cmd /c seq 1 600000" runs `seq 1 600000`.
    std::ofstream(folder_.dir() / "cmd") << "#!/bin/sh\nshift\nexec \"$@\"\n";
    // Gives the owner execute permission on the script, so it can be run.
    fs::permissions(folder_.dir() / "cmd", fs::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (folder_.dir() / "data").c_str(), 1);
  }

 private:
  bench::PathFolder folder_;
};

// Returns peak resident memory (VmHWM) in KiB, or -1 when that line is absent.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // `stol` skips the spaces after "VmHWM:" and stops at the " kB" that follows the number.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

void BM_DirectRead(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child closes its read end. The parent closes the write end after spawning, so `read`
    // sees end of file once `seq` exits.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char seq[] = "seq", one[] = "1";
    std::string last = kLines;
    char* argv[] = {seq, one, last.data(), nullptr};
    pid_t pid = 0;
    // `posix_spawnp` looks `seq` up on PATH.
    posix_spawnp(&pid, "seq", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buffer[65536];
    std::size_t lines = 0;
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      bytes += static_cast<std::size_t>(n);
      // Counting newlines gives the direct path some per-byte work with each line.
      for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    }
    benchmark::DoNotOptimize(lines);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
  }
  // `bytes` accumulates across all iterations, so the rate covers the whole run.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DirectRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnToPage(benchmark::State& state) {
  CmdStandIn standIn;
  auto context = lumenstart::config::build_embedded_context();
  auto loopBackend = std::make_unique<LoopBackend>();
  // A plain pointer is kept before ownership moves into the shell, so the benchmark can still wait
  // on the loop.
  LoopBackend* loop = loopBackend.get();
  appshell::Builder builder = lumenstart::make_builder();
  auto shell = builder.build(std::move(*context), std::move(loopBackend));
  if (!shell) {
    state.SkipWithError(shell.error().message.c_str());
    return;
  }
  const appshell::WebviewHandle main{"main", "main", "appshell://localhost/index.html"};
  // Writing "5" to clear_refs resets the process's peak resident size to its current size, so the
  // growth below covers only the timed runs.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = peak_resident_kib();
  int runs = 0;
  for (auto _ : state) {
    // A spawn request in the page's message form, carrying the shell's own key. The args go to the
    // `cmd` script written above, which runs `seq`.
    Json msg = {{"cmd", "plugin:shell|spawn"},
                {"callback", 1},
                {"error", 2},
                {"payload",
                 {{"program", "exec-cmd"},
                  {"args", {"/c", "seq", "1", kLines}},
                  {"options", Json::object()},
                  {"onEvent", "__CHANNEL__:7"}}},
                {"key", (*shell)->key()}};
    (*shell)->on_message(msg.dump(), main);
    // Each iteration ends only when its own run's Terminated event has reached `eval`.
    loop->wait_ended(++runs);
  }
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peak_resident_kib() - before);
  // The shell is dropped before the log is uninstalled.
  shell->reset();
  appshell::log::uninstall();
}
// Three iterations is a fixed count, which keeps the 4 MB runs to a bounded total.
BENCHMARK(BM_SpawnToPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
