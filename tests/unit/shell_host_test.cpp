// A host of the shell facility killed with SIGKILL. A suite of its own: the host is a fork of
// this process, which has no other thread at that moment (a sanitizer tree refuses threads
// after a fork of a threaded process).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "appshell/facilities/shell_facility.hpp"
#include "tests/unit/fake_app.hpp"
#include "tests/unit/support.hpp"

namespace fs = std::filesystem;
using appshell::Json;
using namespace std::chrono_literals;

namespace {

// The host killed with SIGKILL: an execute's child ends with it, and so does the background
// child of a spawned child that has already ended. The host is a fork of this test.
TEST(ShellHost, ItsChildrenEndWhenItIsKilled) {
  testsupport::TempDir dir;
  const fs::path started = dir.path() / "started";
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    appshell::ShellFacility facility;
    testsupport::FakeApp app{testsupport::test_table()};
    auto spawned = app.call(facility, "spawn",
                            {{"program", "exec-sh"},
                             {"args", {"-c", "sleep 300 >/dev/null 2>&1 & echo $!"}},
                             {"options", Json::object()},
                             {"onEvent", "__CHANNEL__:1"}},
                            app.grants("plugin:shell|spawn"));
    const auto events = testsupport::child_events(app.wait_for_end(1));
    if (!spawned || !spawned->ok || events.out.size() != 1 || events.ends.size() != 1) ::_exit(1);
    auto executed =
        app.start(facility, "execute",
                  {{"program", "exec-sh"},
                   {"args",
                    {"-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 300",
                     started.string()}}},
                  app.grants("plugin:shell|execute"));
    pid_t pids[2] = {std::stoi(events.out[0]), -1};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(std::ifstream(started) >> pids[1]) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    if (!executed || pids[1] <= 0 || ::write(report[1], pids, sizeof pids) != sizeof pids) {
      ::_exit(1);
    }
    ::raise(SIGKILL);
  }
  ::close(report[1]);
  pid_t pids[2] = {-1, -1};
  const bool reported = ::read(report[0], pids, sizeof pids) == sizeof pids;
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  ASSERT_TRUE(reported) << "the host could not start its children";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (const pid_t pid : pids) {
    const bool gone = testsupport::wait_gone(pid);
    EXPECT_TRUE(gone) << pid << " outlived the host";
    if (!gone) ::kill(pid, SIGKILL);
  }
}

}  // namespace
