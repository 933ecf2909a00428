/*
 * Tests the shell facility through a fake app and scripts that stand in for cmd, wsl and xdg-open,
 * covering execute, spawn, kill, open, exit and scope resolution on its own. Fixture tests call a
 * command with the grants the test table gives its "plugin:shell|<command>" key. Spawned children
 * report over numbered channels whose messages are collected with wait_for_end. TearDown runs
 * on_exit, so children a test leaves running, such as "exec sleep 300", end before the next test
 * starts.
 */
#include "appshell/facilities/shell_facility.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/fake_app.hpp"
#include "tests/unit/support.hpp"

namespace fs = std::filesystem;
using appshell::Json;
using namespace std::chrono_literals;

namespace {

// Stand-ins for the programs the scopes name, first on PATH: `cmd` and `wsl` print their
// arguments one per line; `xdg-open` records its arguments in a file beside itself.
fs::path g_bin;
// Each argument comes out on its own line, so arguments keep their bounds: {"/c", "echo", "two
// words", "\"quoted\"", ""} prints "/c\necho\ntwo words\n\"quoted\"\n\n", and the empty argument
// shows as the last empty line.
const std::string kEcho = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n";
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::StandInPrograms(
    g_bin, "shell_facility_test",
    {{"cmd", kEcho},
     {"wsl", kEcho},
     {"xdg-open",
      "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/opened.tmp\"\n"
      "mv \"$d/opened.tmp\" \"$d/opened\"\n"}}));

class ShellFacilityTest : public ::testing::Test {
 protected:
  void TearDown() override { facility.on_exit(app); }

  // Calls a command with the grants the table gives its key; returns the reply.
  appshell::CommandReply call(const std::string& command, Json arguments) {
    // The grant key is the command's full name, e.g. "plugin:shell|execute"; call_with lets a test
    // pass another command's grants instead, as the spawn scope test does with open's.
    return call_with(command, std::move(arguments), app.grants("plugin:shell|" + command));
  }
  appshell::CommandReply call_with(const std::string& command, Json arguments,
                                   std::vector<const appshell::CommandGrant*> grants) {
    auto reply = app.call(facility, command, std::move(arguments), std::move(grants));
    // An empty optional means the facility did not take the command or never replied; a failure
    // reply is returned so the caller's later checks still run on a value.
    if (!reply) {
      ADD_FAILURE() << command << " was not taken or never answered";
      return appshell::CommandReply::failure("no reply");
    }
    return *reply;
  }
  // Spawns `sh -c script` on channel `id`; returns the pid.
  pid_t spawn_sh(const std::string& script, std::uint32_t id) {
    // The channel is named "__CHANNEL__:<id>", and tests pass the same id to wait_for_end to
    // collect that child's events.
    auto r = call("spawn", {{"program", "exec-sh"},
                            {"args", {"-c", script}},
                            {"options", Json::object()},
                            {"onEvent", "__CHANNEL__:" + std::to_string(id)}});
    EXPECT_TRUE(r.ok) << r.value;
    // On failure the result is -1, so callers' ASSERT_GT(pid, 0) stops the test.
    return r.ok ? r.value.at("pid").get<pid_t>() : -1;
  }

  // Members are destroyed in reverse order, so app, declared after facility, goes first and
  // facility still exists while app's workers finish.
  appshell::ShellFacility facility;  // outlives the app's workers
  testsupport::FakeApp app{testsupport::test_table()};
};

TEST_F(ShellFacilityTest, ExecuteFindsTheScopedProgramAndReportsItsEnd) {
  struct Case {
    const char* name;
    Json arguments;
    bool ok;
    Json expected;  // the reply's value
  };
  // A string "args" is one argument ("-e ls" prints one line); "kill -9 $$" makes sh kill itself,
  // so code is null and signal 9; on failure the reply's value is the error text itself.
  const Case cases[] = {
      {"arguments reach cmd unchanged",
       {{"program", "exec-cmd"},
        {"args", {"/c", "echo", "two words", "\"quoted\"", ""}},
        {"options", Json::object()}},
       true,
       {{"code", 0},
        {"signal", nullptr},
        {"stdout", "/c\necho\ntwo words\n\"quoted\"\n\n"},
        {"stderr", ""}}},
      {"a single text is one argument",
       {{"program", "exec-wsl"}, {"args", "-e ls"}},
       true,
       {{"code", 0}, {"signal", nullptr}, {"stdout", "-e ls\n"}, {"stderr", ""}}},
      {"a failing exit code still resolves",
       {{"program", "exec-sh"}, {"args", {"-c", "printf out; printf err >&2; exit 3"}}},
       true,
       {{"code", 3}, {"signal", nullptr}, {"stdout", "out"}, {"stderr", "err"}}},
      {"an end by signal has no code",
       {{"program", "exec-sh"}, {"args", {"-c", "kill -9 $$"}}},
       true,
       {{"code", nullptr}, {"signal", 9}, {"stdout", ""}, {"stderr", ""}}},
      {"unknown name",
       {{"program", "nope"}, {"args", Json::array()}},
       false,
       "Scoped command nope not found"},
      {"names match exactly",
       {{"program", "exec-CMD"}},
       false,
       "Scoped command exec-CMD not found"},
      {"sidecar mismatch",
       {{"program", "exec-cmd"}, {"options", {{"sidecar", true}}}},
       false,
       "The scoped command was called with the improper sidecar flag set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call("execute", c.arguments);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.value, c.expected);
  }
}

TEST_F(ShellFacilityTest, ExecuteRefusesOutputThatIsNotUtf8) {
  // Byte 0xFF never occurs in UTF-8, and C0 80 is an overlong form; the second script writes to
  // stderr, so both streams are checked.
  for (const char* script : {"printf 'a\\377b'", "printf '\\300\\200' >&2"}) {
    SCOPED_TRACE(script);
    auto reply = call("execute", {{"program", "exec-sh"}, {"args", {"-c", script}}});
    ASSERT_FALSE(reply.ok);
    EXPECT_NE(reply.value.get<std::string>().find("not valid UTF-8"), std::string::npos);
  }
}

// Hung executes fill only the lane of their own program and first arguments: another
// program's execute, such as the one that would end them, still answers at once.
TEST_F(ShellFacilityTest, HungExecutesHoldBackOnlyTheirOwnProgram) {
  testsupport::TempDir dir;
  const std::string release = (dir.path() / "release").string();
  // With "sh -c script release", $0 is the release path, so every hung shell waits for that one
  // file.
  const std::string wait = "while [ ! -e \"$0\" ]; do sleep 0.05; done";
  const Json hang = {{"program", "exec-sh"}, {"args", {"-c", wait, release}}};
  std::vector<std::future<appshell::CommandReply>> hung;
  // After 64 identical calls the test expects the 65th with the same program and arguments to be
  // refused, with text naming the command and its arguments.
  for (int i = 0; i < 64; ++i) {  // as many as run and wait at once
    auto reply = app.start(facility, "execute", hang, app.grants("plugin:shell|execute"));
    ASSERT_TRUE(reply);
    hung.push_back(std::move(*reply));
  }
  auto refused = call("execute", hang);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "too many calls of plugin:shell|execute exec-sh -c " + wait + " are under way");
  // exec-cmd with other arguments is a different lane, so it still runs and answers while
  // exec-sh's lane is full.
  auto other = call("execute", {{"program", "exec-cmd"}, {"args", {"/c", "taskkill"}}});
  EXPECT_TRUE(other.ok && other.value["stdout"] == "/c\ntaskkill\n") << other.value;

  // Creating the file releases all 64 shells; each future must be ready within 60 s and succeed.
  std::ofstream(release).flush();
  for (auto& reply : hung) {
    ASSERT_EQ(reply.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(reply.get().ok);
  }
}

// No page holds more than 64 spawned children at once: the next spawn is refused as a call
// past its kind's bound is, and a child that ends makes room again.
TEST_F(ShellFacilityTest, SpawnsPastTheBoundAreRefused) {
  // What each child holds in the host, printed as a figure.
  auto held = [] {
    // substr(8) drops "Threads:" and stol skips the whitespace after it; the descriptor count is
    // the number of entries in /proc/self/fd.
    long threads = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Threads:")) threads = std::stol(line.substr(8));
    }
    const auto fds = std::distance(fs::directory_iterator("/proc/self/fd"), {});
    return std::pair<long, long>(threads, fds);
  };
  (void)spawn_sh("exit 0", 99);  // the page's group, and the workers, exist from here on
  app.wait_for_end(99);
  const auto before = held();
  std::vector<pid_t> pids;
  // Channels 100 to 163 hold the 64 children that fill the bound.
  for (std::uint32_t i = 0; i < 64; ++i) {
    pids.push_back(spawn_sh("exec sleep 300", 100 + i));
    ASSERT_GT(pids.back(), 0);
  }
  const auto after = held();
  // The per-child figures are only printed, never asserted.
  std::printf("each spawned child holds %.2f threads and %.2f descriptors\n",
              (after.first - before.first) / 64.0, (after.second - before.second) / 64.0);
  auto refused = call("spawn", {{"program", "exec-sh"},
                                {"args", {"-c", "exit 0"}},
                                {"options", Json::object()},
                                {"onEvent", "__CHANNEL__:200"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "too many calls of plugin:shell|spawn are under way");
  // Killing the child on channel 100 yields exactly one end event there, after which a spawn on
  // channel 201 gets a pid again.
  ASSERT_TRUE(call("kill", {{"pid", pids.front()}}).ok);
  EXPECT_EQ(testsupport::child_events(app.wait_for_end(100)).ends.size(), 1u);
  EXPECT_GT(spawn_sh("exit 0", 201), 0);
}

TEST(ShellScopes, CandidatesComeGrantAfterGrantThenTheGlobalScope) {
  // "args": true allows any arguments; "fixed" allows the literal "/c" followed by one argument
  // that must match \w+; the sidecar entry "car" has no args key and so allows none.
  appshell::ScopeLists one{{{{"name", "a"}, {"cmd", "one-a"}, {"args", true}},
                            {{"name", "b"}, {"cmd", "one-b"}, {"args", true}}},
                           {}};
  appshell::ScopeLists two{{{{"name", "b"}, {"cmd", "two-b"}, {"args", true}},
                            {{"name", "car"}, {"cmd", "two-car"}, {"sidecar", true}}},
                           {}};
  appshell::ScopeLists global{
      {{{"name", "g"}, {"cmd", "global-g"}, {"args", true}},
       {{"name", "fixed"}, {"cmd", "global-fixed"}, {"args", {"/c", {{"validator", "\\w+"}}}}}},
      {}};
  struct Case {
    const char* name;
    appshell::ResolvedScopes scopes;
    std::string program;
    std::vector<std::string> args;
    bool sidecar;
    std::string expected;  // the program, or the error text
  };
  // Both one and two define "b", so list order decides: {&one, &two} gives one-b and {&two, &one}
  // gives two-b; with a null global scope, "a", found only in one, is not found among {&two}.
  const Case cases[] = {
      {"first grant wins", {{&one, &two}, &global}, "b", {}, false, "one-b"},
      {"grant order counts", {{&two, &one}, &global}, "b", {}, false, "two-b"},
      {"only the granted scopes", {{&two}, nullptr}, "a", {}, false, "Scoped command a not found"},
      {"then the global scope", {{&one}, &global}, "g", {"x"}, false, "global-g"},
      {"sidecar entry needs the flag",
       {{&two}, nullptr},
       "car",
       {},
       false,
       "The scoped command was called with the improper sidecar flag set"},
      {"sidecar entry with the flag", {{&two}, nullptr}, "car", {}, true, "two-car"},
      {"plain entry refuses the flag",
       {{&one}, nullptr},
       "a",
       {},
       true,
       "The scoped command was called with the improper sidecar flag set"},
      {"fixed arguments that fit", {{}, &global}, "fixed", {"/c", "word"}, false, "global-fixed"},
      {"a validator matches the whole argument",
       {{}, &global},
       "fixed",
       {"/c", "two words"},
       false,
       "Scoped command fixed was called with arguments its scope does not allow"},
      {"no args key allows no argument",
       {{&two}, nullptr},
       "car",
       {"x"},
       true,
       "Scoped command car was called with arguments its scope does not allow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = appshell::resolve_scoped_command(c.scopes, c.program, c.args, c.sidecar);
    // One comparison covers both outcomes: the resolved program on success, the error message
    // otherwise; successful runs must also keep the arguments unchanged.
    EXPECT_EQ(run.ok() ? run->program : run.error().message, c.expected);
    if (run.ok()) {
      EXPECT_EQ(run->args, c.args);
    }
  }
}

TEST_F(ShellFacilityTest, SpawnUsesItsOwnGrantsScope) {
  // A grant list naming only scope 1 (spawn's) serves spawn; no grant, no program.
  Json args = {{"program", "exec-cmd"}, {"args", "hi"}, {"onEvent", "__CHANNEL__:1"}};
  // spawn's own grants find exec-cmd; open's grants do not, so the same call fails as not found.
  ASSERT_TRUE(call_with("spawn", args, app.grants("plugin:shell|spawn")).ok);
  const auto events = app.wait_for_end(1);
  ASSERT_FALSE(events.empty()) << "the child's end was never reported";
  EXPECT_EQ(events.back()["event"], "Terminated");
  auto refused = call_with("spawn", args, app.grants("plugin:shell|open"));
  EXPECT_EQ(refused.value, "Scoped command exec-cmd not found");
  // An onEvent that is the number 7 rather than a "__CHANNEL__:" text is refused.
  auto noChannel = call("spawn", {{"program", "exec-cmd"}, {"onEvent", 7}});
  EXPECT_FALSE(noChannel.ok);
}

TEST_F(ShellFacilityTest, SpawnSendsEveryLineBeforeOneTerminated) {
  // Enough output to span many reads, on both streams, and a last line without "\n".
  const pid_t pid = spawn_sh(
      "i=0; while [ $i -lt 3000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done;"
      "printf 'crlf\\r\\n\\377\\n'; printf tail; exit 4",
      5);
  ASSERT_GT(pid, 0);
  // afterEnd counts messages that came after Terminated and must be zero.
  const auto [out, err, ends, afterEnd] = testsupport::child_events(app.wait_for_end(5));
  EXPECT_EQ(afterEnd, 0u);
  EXPECT_EQ(ends, std::vector<Json>{Json({{"code", 4}, {"signal", nullptr}})});
  ASSERT_EQ(out.size(), 3003u);
  EXPECT_TRUE(std::vector(out.begin(), out.begin() + 3000) == testsupport::numbered("out", 3000));
  EXPECT_TRUE(err == testsupport::numbered("err", 3000));
  EXPECT_EQ(out[3000], "crlf\r");
  EXPECT_EQ(out[3001], "\xEF\xBF\xBD");  // ill-formed bytes cannot travel as text
  EXPECT_EQ(out[3002], "tail");
  EXPECT_TRUE(facility.tracked().empty());  // dropped once ended
}

// A line that never ends cannot grow the host without bound: it goes out in pieces of at most
// 1 MiB, none of which cuts a character in two.
TEST_F(ShellFacilityTest, OverLongLineGoesOutInWholeCharacterPieces) {
  // 1,300,000 two-byte characters plus "a" make 2,600,001 bytes, more than two 1 MiB pieces;
  // because of the leading "a", the byte at offset 1,048,576 is the second byte of a character, so
  // a cut at exactly 1 MiB would split one.
  constexpr std::size_t kChars = 1300000;
  ASSERT_GT(spawn_sh("printf a; yes \xC3\xA9 | head -n " + std::to_string(kChars) +
                         " | tr -d '\\n'; echo; echo next",
                     6),
            0);
  std::string line;
  std::vector<std::string> pieces;
  for (const auto& m : app.wait_for_end(6)) {
    if (m["event"] == "Stdout") pieces.push_back(m["payload"]);
  }
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces.back(), "next");
  pieces.pop_back();
  for (const auto& piece : pieces) {
    EXPECT_LE(piece.size(), 1024u * 1024u);
    line += piece;
  }
  std::string expected = "a";
  for (std::size_t i = 0; i < kChars; ++i) expected += "\xC3\xA9";
  // EXPECT_TRUE on == reports only the message on mismatch, not both multi-megabyte strings.
  EXPECT_TRUE(line == expected) << "pieces do not add up to the line";
}

TEST_F(ShellFacilityTest, KillStopsOnlyTrackedChildren) {
  const pid_t pid = spawn_sh("exec sleep 30", 9);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(facility.tracked(), std::vector<pid_t>{pid});
  auto killed = call("kill", {{"pid", pid}});
  EXPECT_TRUE(killed.ok) << killed.value;
  auto messages = app.wait_for_end(9);
  EXPECT_EQ(messages.back(),
            Json({{"event", "Terminated"}, {"payload", {{"code", nullptr}, {"signal", 9}}}}));
  // Neither an ended child nor a process the facility never started is signalled: the
  // test's own pid would end the test.
  for (pid_t other : {pid, ::getpid(), ::getppid()}) {
    auto refused = call("kill", {{"pid", other}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.get<std::string>().find("no such child process"), std::string::npos);
  }
}

TEST_F(ShellFacilityTest, ExitEndsTrackedChildren) {
  const pid_t a = spawn_sh("exec sleep 30", 1);
  const pid_t b = spawn_sh("exec sleep 30", 2);
  // This one's own child holds the pipes too: the readers end all the same, and the child
  // ends with the page's group, as at the host's end.
  testsupport::TempDir dir;
  const fs::path started = dir.path() / "started";
  // The background sleep's pid goes through a .tmp file and mv so the reader never sees part of
  // the number; "wait" keeps this sh, and so its pipes, alive.
  const pid_t c = spawn_sh("sleep 300 & echo $! > " + started.string() + ".tmp; mv " +
                               started.string() + ".tmp " + started.string() + "; wait",
                           3);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  pid_t grandchild = -1;
  std::ifstream(started) >> grandchild;
  ASSERT_GT(grandchild, 0);
  ASSERT_EQ(facility.tracked().size(), 3u);
  // on_exit ends the three tracked children, but the grandchild is not tracked; it ends only when
  // end_page_group ends the page's group.
  facility.on_exit(app);
  EXPECT_TRUE(facility.tracked().empty());
  for (pid_t pid : {a, b, c}) {
    EXPECT_EQ(::kill(pid, 0), -1) << pid << " still runs";
    EXPECT_EQ(errno, ESRCH);
  }
  EXPECT_TRUE(appshell::process::end_page_group());
  EXPECT_TRUE(testsupport::wait_gone(grandchild));
  // After on_exit, a spawn is refused.
  auto late = call("spawn", {{"program", "exec-cmd"}, {"onEvent", "__CHANNEL__:4"}});
  EXPECT_FALSE(late.ok);
}

TEST_F(ShellFacilityTest, OpenHandsOnlyWebAddressesToTheHandler) {
  const fs::path opened = g_bin / "opened";
  // The space and quotes must reach the handler percent-encoded as %20 and %22, in one argument.
  const std::string address = "https://example.com/a b?q=\"1\"";
  auto reply = call("open", {{"path", address}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, nullptr);
  // Polls for at most 400 × 25 ms = 10 s.
  for (int i = 0; i < 400 && !fs::exists(opened); ++i) std::this_thread::sleep_for(25ms);
  std::stringstream text;
  text << std::ifstream(opened).rdbuf();
  EXPECT_EQ(text.str(), "https://example.com/a%20b?q=%221%22\n");
  fs::remove(opened);

  // Refused: a plain path, a file URL, an option-like text, a script URL, http without "//" and
  // ftp; naming a "with" program is refused too, while http, mailto and tel addresses are handed
  // on.
  for (const char* path : {"/etc/passwd", "file:///etc/passwd", "--help", "javascript:alert(1)",
                           "http:relative", "ftp://example.com"}) {
    SCOPED_TRACE(path);
    auto refused = call("open", {{"path", path}});
    EXPECT_FALSE(refused.ok);
  }
  EXPECT_FALSE(call("open", {{"path", "https://example.com"}, {"with", "firefox"}}).ok);
  for (const char* path : {"http://x.test", "mailto:a@b.test", "tel:+4912345"}) {
    EXPECT_TRUE(call("open", {{"path", path}}).ok) << path;
  }
}

}  // namespace
