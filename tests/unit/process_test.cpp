#include "appshell/process/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "appshell/base/debug_text.hpp"
#include "appshell/process/watchdog.hpp"
#include "tests/unit/support.hpp"

namespace fs = std::filesystem;
namespace process = appshell::process;
using process::Command;
using process::Stdio;
using testsupport::EnvScope;
using testsupport::TempDir;
using testsupport::wait_gone;

namespace {

const std::string kNotFound = R"(Error { kind: NotFound, message: "program not found" })";
const std::string kNul =
    R"(Error { kind: InvalidInput, message: "nul byte found in provided data" })";
const std::string kNoFileName =
    R"(Error { kind: InvalidInput, message: "program path has no file name" })";

Command sh(std::string script, std::vector<std::string> extra = {}) {
  Command c;
  c.program = "sh";
  c.args = {"-c", std::move(script), "sh"};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  return c;
}

}  // namespace

TEST(ProcessSearch, NamesThatCannotBeStarted) {
  const struct {
    std::string program;
    std::string error;
  } cases[] = {
      {"", kNoFileName},
      {"/usr/bin/", kNoFileName},
      {"bin/", kNoFileName},
      {std::string("s\0h", 3), kNul},
      {std::string("/bin/s\0h", 8), kNul},
      {"lumenstart-no-such-program", kNotFound},
  };
  for (const auto& c : cases) {
    Command command;
    command.program = c.program;
    auto r = process::output(command);
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().message, c.error) << c.program;
  }
}

TEST(ProcessSearch, OwnFolderFirstThenPathNeverTheWorkingFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "b");
  // Empty entries are skipped; the first folder holding the name wins.
  dir.script("a/lumenstart-probe", "echo a");
  dir.script("b/lumenstart-probe", "echo b");
  EnvScope path("PATH", "::" + (dir.path() / "a").string() + ":" + (dir.path() / "b").string());
  auto found = process::find_program("lumenstart-probe");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (dir.path() / "a/lumenstart-probe").string());

  // The folder of the running executable comes before PATH.
  const fs::path own = fs::read_symlink("/proc/self/exe").parent_path() / "lumenstart-probe";
  std::ofstream(own) << "#!/bin/sh\necho own\n";
  fs::permissions(own, fs::perms::owner_all);
  auto own_found = process::find_program("lumenstart-probe");
  fs::remove(own);
  ASSERT_TRUE(own_found);
  EXPECT_EQ(*own_found, own.string());

  // A program in the working folder only is not found.
  const fs::path cwd = fs::current_path();
  dir.script("only-here", "echo here");
  fs::current_path(dir.path());
  auto in_cwd = process::find_program("only-here");
  fs::current_path(cwd);
  ASSERT_FALSE(in_cwd);
  EXPECT_EQ(in_cwd.error().message, kNotFound);
}

TEST(ProcessSearch, ProgramIsLookedUpBeforeArgumentsAndNulStartsNothing) {
  TempDir dir;
  const fs::path marker = dir.path() / "started";
  Command missing;
  missing.program = "lumenstart-no-such-program";
  missing.args = {std::string("a\0b", 3)};
  EXPECT_EQ(process::output(missing).error().message, kNotFound);

  Command nul = sh("touch \"$1\"", {marker.string(), std::string("x\0y", 3)});
  auto r = process::output(nul);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kNul);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ProcessErrors, OperatingSystemFailuresInTheirDebugForm) {
  TempDir dir;
  const fs::path plain = dir.script("not-executable", "echo hi", false);
  const struct {
    std::string program;
    std::string error;
  } cases[] = {
      {plain.string(), R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
      {dir.path().string() + "/missing",
       R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {plain.string() + "/below", R"(Os { code: 20, kind: NotFound, message: "Not a directory" })"},
  };
  for (const auto& c : cases) {
    Command command;
    command.program = c.program;
    auto r = process::output(command);
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().message, c.error);
  }
  EXPECT_EQ(process::os_error(EINVAL).message,
            R"(Os { code: 22, kind: Uncategorized, message: "Invalid argument" })");
}

TEST(ProcessOutput, CollectsBothStreamsAndTheExitStatus) {
  auto r = process::output(sh("printf 'x\\n'; printf 'oops' >&2; exit 1"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, process::ExitStatus::exited(1));
  EXPECT_EQ(r->stdout_bytes, "x\n");
  EXPECT_EQ(r->stderr_bytes, "oops");

  auto killed = process::output(sh("kill -9 $$"));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->status.signal(), 9);
  EXPECT_FALSE(killed->status.code());
}

TEST(ProcessOutput, ArgumentsArriveUnchangedAndStdinIsTheNullDevice) {
  const std::vector<std::string> args = {"", "a b\tc", "say \"hi\"", "C:\\dir\\", "\\\\\"", "'"};
  // Each argument is printed followed by a NUL, so its boundaries show.
  auto r = process::output(sh("printf '%s\\0' \"$@\"; cat", args));
  ASSERT_TRUE(r);
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(r->stdout_bytes, expected);
}

TEST(ProcessOutput, WaitsForEveryHolderOfThePipes) {
  // The grandchild keeps standard output open and writes only once told, through a FIFO,
  // after the child has ended: the order is proven without timing.
  TempDir dir;
  const fs::path fifo = dir.path() / "go";
  const fs::path pid_file = dir.path() / "pid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::optional<appshell::Result<process::Output>> r;
  std::thread collector([&] {
    r.emplace(process::output(sh(R"((read go < "$1"; echo late) & echo early
                                     echo $$ > "$2.tmp" && mv "$2.tmp" "$2")",
                                 {fifo.string(), pid_file.string()})));
  });
  std::string pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(std::ifstream(pid_file) >> pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(pid.empty());
  if (!pid.empty()) {
    EXPECT_TRUE(testsupport::wait_gone(std::stoi(pid)));
  }
  // Opened for reading and writing, which never blocks on Linux, the FIFO keeps the line until
  // the grandchild reads it; the grandchild is released even when a check above failed.
  const int fd = ::open(fifo.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "go\n", 3), 3);
  collector.join();
  ::close(fd);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->stdout_bytes, "early\nlate\n");
}

TEST(ProcessOutput, LargeOutputsOnBothPipesAreCollectedWhole) {
  // Standard error fills its pipe long before standard output ends: both must be drained.
  auto r = process::output(
      sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 104857600 /dev/zero | tr '\\0' o"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->stdout_bytes.size(), 104857600u);
  ASSERT_EQ(r->stderr_bytes.size(), 3000000u);
  EXPECT_EQ(r->stdout_bytes.front(), 'o');
  EXPECT_EQ(r->stdout_bytes.back(), 'o');
  EXPECT_EQ(r->stderr_bytes.back(), 'e');
}

TEST(ProcessSpawn, ChildDoesNotInheritAnotherChildsPipes) {
  Command cat;
  cat.program = "cat";
  cat.stdin_mode = Stdio::Piped;
  auto first = process::spawn(cat);
  ASSERT_TRUE(first);
  auto r = process::output(sh("ls /proc/$$/fd"));
  ASSERT_TRUE(r);
  const std::string listed = "\n" + r->stdout_bytes;
  for (int fd :
       {first->stdin_pipe().get(), first->stdout_pipe().get(), first->stderr_pipe().get()}) {
    EXPECT_EQ(listed.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << fd;
  }
  EXPECT_EQ(listed.rfind("\n0\n1\n", 0), 0u) << listed;
  ASSERT_TRUE(first->wait());
}

TEST(ProcessSpawn, PipedStdinKillAndRepeatedWait) {
  Command cat;
  cat.program = "cat";
  cat.stdin_mode = Stdio::Piped;
  auto child = process::spawn(cat);
  ASSERT_TRUE(child);
  EXPECT_GT(child->pid(), 0);
  ASSERT_TRUE(process::write_all(child->stdin_pipe().get(), "hello"));
  auto out = child->wait_with_output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "hello");

  Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  sleeper.creation_flags = process::kCreateNoWindow;
  auto s = process::spawn(sleeper);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->creation_flags(), process::kCreateNoWindow);
  auto running = s->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  ASSERT_TRUE(s->kill());
  auto status = s->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
  // Once reaped, the id is not ours any more: kill does nothing, wait repeats the status.
  EXPECT_TRUE(s->kill());
  EXPECT_EQ(*s->wait(), *status);
}

TEST(ProcessSpawn, WorksWhenTheHostLacksItsStandardStreams) {
  const int saved_in = ::dup(0), saved_out = ::dup(1);
  ::close(0);
  ::close(1);
  auto r = process::output(sh("printf hi; printf err >&2"));
  Command inherit = sh("printf lost");
  inherit.stdout_mode = Stdio::Inherit;
  auto inherited = process::output(inherit);
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::close(saved_in);
  ::close(saved_out);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_bytes, "hi");
  EXPECT_EQ(r->stderr_bytes, "err");
  ASSERT_TRUE(inherited);
}

TEST(ProcessWrite, ClosedReaderIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  auto r = process::write_all(fds[1], "data");
  ::close(fds[1]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(Os { code: 32, kind: Uncategorized, message: "Broken pipe" })");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(QuotedForm, Escapes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"program not found", R"("program not found")"},
      {"a\\b\"c'd", R"("a\\b\"c'd")"},
      {std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
      {"\x1b\x7f", R"("\u{1b}\u{7f}")"},
      {"\u00e9 \u4e2d \U0001F600", "\"\u00e9 \u4e2d \U0001F600\""},
      {"e\u0301", R"("e\u{301}")"},  // combining mark
      {"\u200b\ufeff\u2028", R"("\u{200b}\u{feff}\u{2028}")"},
      {"\xff", "\"\ufffd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(appshell::debug_quoted(c.in), c.out) << c.in;
}

TEST(ProcessSpawn, KillWhileAnotherThreadWaits) {
  Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  auto child = process::spawn(sleeper);
  ASSERT_TRUE(child);
  std::optional<appshell::Result<process::ExitStatus>> waited;
  std::thread waiter([&] { waited.emplace(child->wait()); });
  ASSERT_TRUE(child->kill());
  waiter.join();
  ASSERT_TRUE(*waited);
  EXPECT_EQ((*waited)->signal(), SIGKILL);
}

namespace {

// A child of the page's group that starts a long-lived child of its own in the background
// and prints that child's pid; with `stay` false it then ends.
struct Family {
  process::Child leader;
  pid_t grandchild = -1;
};

std::optional<Family> start_family(bool stay = true) {
  Command c = sh(stay ? "sleep 300 & echo $!; wait" : "sleep 300 >/dev/null 2>&1 & echo $!");
  c.page_group = true;
  auto child = process::spawn(c);
  if (!child) return std::nullopt;
  std::string line;
  char ch;
  while (::read(child->stdout_pipe().get(), &ch, 1) == 1 && ch != '\n') line += ch;
  if (line.empty()) return std::nullopt;
  return Family{std::move(*child), std::stoi(line)};
}

bool runs(pid_t pid) { return !wait_gone(pid, std::chrono::seconds(0)); }

}  // namespace

// Killing a child ends it alone; what it started stays in the page's group until that ends,
// and the next child of the page starts a group of its own again.
TEST(PageGroup, HoldsWhatAChildStartedUntilTheGroupEnds) {
  auto family = start_family();
  ASSERT_TRUE(family);
  const pid_t group = ::getpgid(family->leader.pid());
  EXPECT_NE(group, ::getpgrp());
  EXPECT_NE(group, family->leader.pid());
  EXPECT_EQ(::getpgid(family->grandchild), group);

  ASSERT_TRUE(family->leader.kill());
  EXPECT_EQ(family->leader.wait()->signal(), SIGKILL);
  EXPECT_TRUE(runs(family->grandchild));
  EXPECT_TRUE(process::end_page_group());
  EXPECT_TRUE(wait_gone(family->grandchild));
  EXPECT_FALSE(runs(group)) << "the group's watchdog is still there";

  auto next = start_family();
  ASSERT_TRUE(next);
  EXPECT_NE(::getpgid(next->leader.pid()), ::getpgrp());
  EXPECT_TRUE(runs(::getpgid(next->leader.pid()))) << "the new group has no watchdog";
  EXPECT_TRUE(process::end_page_group());
  EXPECT_EQ(next->leader.wait()->signal(), SIGKILL);
  EXPECT_TRUE(wait_gone(next->grandchild));
}

// The host killed with SIGKILL: a background child whose parent has ended and been reaped
// ends too. The host is a fork of this test.
TEST(PageGroup, EndsWithTheHostEvenWhereTheLeaderHasGone) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    auto family = start_family(false);
    if (!family || !family->leader.wait()) ::_exit(1);
    if (::write(report[1], &family->grandchild, sizeof family->grandchild) < 0) ::_exit(1);
    ::raise(SIGKILL);
  }
  ::close(report[1]);
  pid_t grandchild = -1;
  const bool reported = ::read(report[0], &grandchild, sizeof grandchild) == sizeof grandchild;
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  ASSERT_TRUE(reported) << "the host could not start the family";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(wait_gone(grandchild));
}

// Someone ends the watchdog: the group it watched, now unwatched, ends with the next start,
// and the new child is in a new, watched group.
TEST(PageGroup, AnEndedWatchdogIsReplacedAndItsGroupEnded) {
  auto family = start_family();
  ASSERT_TRUE(family);
  const pid_t group = ::getpgid(family->leader.pid());
  ASSERT_EQ(::kill(group, SIGKILL), 0);  // the watchdog alone
  ASSERT_TRUE(wait_gone(group));
  auto next = start_family();
  ASSERT_TRUE(next);
  EXPECT_EQ(family->leader.wait()->signal(), SIGKILL);
  EXPECT_TRUE(wait_gone(family->grandchild));
  EXPECT_TRUE(runs(::getpgid(next->leader.pid())));
  EXPECT_TRUE(process::end_page_group());
  EXPECT_TRUE(wait_gone(next->grandchild));
}

// Its channel is a socket that no other process can open through /proc.
TEST(GroupWatchdog, NoOtherProcessCanReachIt) {
  auto watchdog = process::GroupWatchdog::start();
  ASSERT_TRUE(watchdog);
  const std::string input = "/proc/" + std::to_string(watchdog->group()) + "/fd/0";
  for (int mode : {O_WRONLY, O_RDONLY}) {
    const int fd = ::open(input.c_str(), mode | O_CLOEXEC);
    EXPECT_EQ(fd, -1) << input << " opened";
    if (fd >= 0) ::close(fd);
  }
}

// A child holds its three standard streams and nothing else, even where the host holds a
// descriptor opened without close-on-exec.
TEST(Spawn, AChildGetsExactlyTheDescriptorsZeroToTwo) {
  const int stray = ::open("/dev/urandom", O_RDONLY);  // no O_CLOEXEC, as some libraries do
  ASSERT_GE(stray, 3);
  for (bool group : {false, true}) {
    // The glob's own directory descriptor is closed again by the time of the test.
    Command c = sh(R"(for f in /proc/$$/fd/*; do [ -e "$f" ] && echo "${f##*/}"; done)");
    c.page_group = group;
    auto out = process::output(c);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->stdout_bytes, "0\n1\n2\n") << "own group: " << group;
  }
  ::close(stray);
}
