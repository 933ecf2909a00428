// run_wsl against a hand-written spawn + read + wait of the same child: what the program
// search, the layer and the output decoding add.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/path_folder.hpp"
#include "src/commands.hpp"

// The process's environment, handed unchanged to the spawned child.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// `wsl` becomes a link to the measured program, found on PATH like the real one.
class WslLink {
 public:
  // The link goes into the folder that sits first on PATH, so `run_wsl`'s program search finds it.
  // When the object is destroyed, PATH is restored and the folder removed.
  explicit WslLink(const std::string& target) {
    std::filesystem::create_symlink(target, folder_.dir() / "wsl");
  }

 private:
  bench::PathFolder folder_;
};

// The direct way: posix_spawn with two pipes, poll both to their end, waitpid.
std::size_t direct(const char* program, const std::vector<std::string>& args) {
  int out[2], err[2];
  // O_CLOEXEC keeps these pipe ends out of the child. The dup2 actions below still give the child
  // its own descriptors 1 and 2.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin reads from /dev/null.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // `posix_spawn` takes the full path and does no PATH search, which is the search this comparison
  // leaves out.
  if (::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  std::vector<char> buf(64 * 1024);
  std::string collected;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  // Both pipes are read until each reports its end. stderr is read and thrown away, which keeps
  // draining it while stdout is collected.
  while (open > 0) {
    ::poll(fds, 2, -1);
    for (auto& f : fds) {
      if (f.fd < 0 || f.revents == 0) continue;
      const ssize_t n = ::read(f.fd, buf.data(), buf.size());
      // End of file or an error closes that pipe. A negative fd is ignored by later `poll` calls.
      if (n <= 0) {
        ::close(f.fd);
        f.fd = -1;
        --open;
      } else if (f.fd == out[0]) {
        collected.append(buf.data(), static_cast<std::size_t>(n));
      }
    }
  }
  int status;
  ::waitpid(pid, &status, 0);
  // Only stdout's bytes count, for example 1,048,576 for the megabyte run.
  return collected.size();
}

// `head -c 1048576 /dev/zero` writes exactly 1 MiB of zero bytes.
const std::vector<std::string> kMegabyte = {"-c", "1048576", "/dev/zero"};

void BM_DirectTrue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(direct("/bin/true", {}));
}
void BM_RunWslTrue(benchmark::State& state) {
  // The link is made before the timed loop, so its setup is not measured.
  WslLink link("/bin/true");
  for (auto _ : state) benchmark::DoNotOptimize(lumenstart::run_wsl({}));
}
void BM_DirectMegabyte(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(direct("/usr/bin/head", kMegabyte));
}
void BM_RunWslMegabyte(benchmark::State& state) {
  WslLink link("/usr/bin/head");
  for (auto _ : state) benchmark::DoNotOptimize(lumenstart::run_wsl(kMegabyte));
}

// Real time is used because the child's work is not CPU time of this thread. Nine repetitions are
// run and only their aggregates are reported.
BENCHMARK(BM_DirectTrue)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RunWslTrue)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DirectMegabyte)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RunWslMegabyte)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
