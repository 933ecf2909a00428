// The shell facility on Windows, under wine: spawn's events in order, kill, the end of every
// child at exit, and nothing the page started outliving a host that is killed.
#include "appshell/facilities/shell_facility.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "appshell/process/process.hpp"
#include "tests/unit/fake_app.hpp"
#include "windows/tests/shell_support.hpp"

namespace {

using appshell::Json;
using appshell::process::Handle;
using namespace std::chrono_literals;

// A process seen from outside, by id: holding it keeps the id from being given to another.
Handle open_process(DWORD pid) {
  return Handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

// The exit code once the process has ended; none if it still runs after the limit.
std::optional<DWORD> exit_code(const Handle& process, DWORD limit_ms = 20000) {
  if (WaitForSingleObject(process.get(), limit_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// A file name of this run's own in the system's temporary folder.
std::wstring temp_file(const std::wstring& name) {
  std::wstring temp(MAX_PATH + 1, L'\0');
  temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
  const std::wstring path =
      temp + L"lumenstart-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
  DeleteFileW(path.c_str());
  return path;
}

// The process id written to `file`, once it can be read from it; 0 after the limit.
DWORD wait_for_id(const std::wstring& file) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  DWORD pid = 0;
  while (!(std::ifstream{std::filesystem::path(file)} >> pid) &&
         std::chrono::steady_clock::now() < deadline) {
    pid = 0;
    std::this_thread::sleep_for(20ms);
  }
  return pid;
}

class ShellFacilityTest : public ::testing::Test {
 protected:
  void TearDown() override { facility.on_exit(app); }

  appshell::CommandReply call(const std::string& command, Json arguments) {
    auto reply =
        app.call(facility, command, std::move(arguments), app.grants("plugin:shell|" + command));
    if (!reply) {
      ADD_FAILURE() << command << " was not taken or never answered";
      return appshell::CommandReply::failure("no reply");
    }
    return *reply;
  }
  // Spawns shell_child with `args` on channel `id`; its process id.
  DWORD spawn_child(const std::vector<std::string>& args, std::uint32_t id) {
    auto r = call("spawn", {{"program", "exec-child"},
                            {"args", args},
                            {"onEvent", "__CHANNEL__:" + std::to_string(id)}});
    EXPECT_TRUE(r.ok) << r.value;
    return r.ok ? r.value.at("pid").get<DWORD>() : 0;
  }

  appshell::ShellFacility facility;  // outlives the app's workers
  testsupport::FakeApp app{wintest::shell_table()};
};

TEST_F(ShellFacilityTest, SpawnSendsEveryLineBeforeOneTerminated) {
  // Enough output to span many reads, on both pipes at once, and a last line without "\n".
  ASSERT_NE(
      spawn_child(
          {"lines", "3000", "raw", "crlf\r\nJ\u00f6rg\n", "raw", "tail", "exit", "4294967295"}, 5),
      0u);
  const auto [out, err, ends, afterEnd] = testsupport::child_events(app.wait_for_end(5));
  EXPECT_EQ(afterEnd, 0u);
  // The system's unsigned exit code, as the process layer holds it.
  EXPECT_EQ(ends, std::vector<Json>{Json({{"code", -1}, {"signal", nullptr}})});
  ASSERT_EQ(out.size(), 3003u);
  EXPECT_TRUE(std::vector(out.begin(), out.begin() + 3000) == testsupport::numbered("out", 3000));
  EXPECT_TRUE(err == testsupport::numbered("err", 3000));
  EXPECT_EQ(out[3000], "crlf\r");
  EXPECT_EQ(out[3001], "J\u00f6rg");
  EXPECT_EQ(out[3002], "tail");
  EXPECT_TRUE(facility.tracked().empty());  // dropped once ended
}

TEST_F(ShellFacilityTest, KillEndsOnlyTrackedChildrenWithExitCodeOne) {
  // Killed once it runs: wine starts a console host for the child as it starts, which inherits
  // the child's output pipes; a child killed before that host is up leaves it holding them (and
  // the child's end unread) until the suite ends. Windows' console host holds no such handles.
  const std::wstring running = temp_file(L"running");
  const DWORD pid = spawn_child({"write", appshell::from_wide(running), "1", "sleep"}, 9);
  ASSERT_NE(pid, 0u);
  ASSERT_EQ(wait_for_id(running), 1u) << "the child never ran";
  DeleteFileW(running.c_str());
  EXPECT_EQ(facility.tracked(), std::vector<appshell::process::ProcessId>{pid});
  auto killed = call("kill", {{"pid", pid}});
  EXPECT_TRUE(killed.ok) << killed.value;
  const auto events = app.wait_for_end(9);
  ASSERT_FALSE(events.empty()) << "the killed child's end was never reported";
  EXPECT_EQ(events.back(),
            Json({{"event", "Terminated"}, {"payload", {{"code", 1}, {"signal", nullptr}}}}));
  // Neither an ended child nor a process the facility never started is ended: the suite's
  // own id would end the suite.
  for (DWORD other : {pid, GetCurrentProcessId()}) {
    auto refused = call("kill", {{"pid", other}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.get<std::string>().find("no such child process"), std::string::npos);
  }
}

// What a child writes must be UTF-8 on either stream, or the call is refused.
TEST_F(ShellFacilityTest, ExecuteRefusesOutputThatIsNotUtf8) {
  auto reply = call("execute", {{"program", "exec-child"}, {"args", {"out", "a", "byte", "255"}}});
  ASSERT_FALSE(reply.ok) << reply.value;
  EXPECT_NE(reply.value.get<std::string>().find("not valid UTF-8"), std::string::npos);
}

// What a tracked child started lives on until the host ends (the process layer's job ends it
// then), and its hold on the child's pipes does not keep the exit waiting.
TEST_F(ShellFacilityTest, ExitEndsTrackedChildrenWithExitCodeOne) {
  const std::wstring sleeperFile = temp_file(L"sleeper");
  const DWORD a = spawn_child({"sleep"}, 1);
  const DWORD b = spawn_child({"sleeper", appshell::from_wide(sleeperFile), "sleep"}, 2);
  const DWORD sleeper = wait_for_id(sleeperFile);
  ASSERT_NE(sleeper, 0u);
  const Handle held(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, sleeper));
  ASSERT_TRUE(held);
  std::vector<Handle> tracked;
  for (DWORD pid : {a, b}) {
    tracked.push_back(open_process(pid));
    ASSERT_TRUE(tracked.back()) << pid;
  }
  ASSERT_EQ(facility.tracked().size(), 2u);
  facility.on_exit(app);
  EXPECT_TRUE(facility.tracked().empty());
  for (const auto& process : tracked) EXPECT_EQ(exit_code(process), 1u);
  EXPECT_FALSE(exit_code(held, 0)) << "what the child started ended with it";
  EXPECT_FALSE(call("spawn", {{"program", "exec-child"}, {"onEvent", "__CHANNEL__:4"}}).ok);
  TerminateProcess(held.get(), 0);
  DeleteFileW(sleeperFile.c_str());
}

// The address goes to the handler the system has for its scheme: here one of the suite's own,
// which writes down what it was given. The scheme is this suite's alone (the open suite, which
// may run at the same time in the same prefix, registers tel and http), and its handler is put
// back afterwards.
TEST_F(ShellFacilityTest, OpenHandsWebAddressesToTheirHandler) {
  const std::wstring opened = temp_file(L"opened");
  const std::wstring key = L"mailto\\shell\\open\\command";
  const std::wstring command =
      L"\"" + wintest::own_folder() + L"\\shell_child.exe\" write \"" + opened + L"\" \"%1\"";
  wchar_t previous[2048] = L"";
  DWORD size = sizeof previous;
  const bool hadOne = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                                   previous, &size) == ERROR_SUCCESS;
  const auto set = [&key](const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CLASSES_ROOT, L"mailto", L"URL Protocol", REG_SZ, L"", sizeof(wchar_t)),
      ERROR_SUCCESS);
  ASSERT_EQ(set(command), ERROR_SUCCESS);
  auto reply = call("open", {{"path", "mailto:team@example.test?subject=Lumenstart WSL"}});
  EXPECT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(opened) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::ifstream in{std::filesystem::path(opened)};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Blanks are encoded, so it stays one argument.
  EXPECT_EQ(text, "mailto:team@example.test?subject=Lumenstart%20WSL");
  if (hadOne)
    set(previous);
  else
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"mailto");
  DeleteFileW(opened.c_str());
}

TEST_F(ShellFacilityTest, OpenRefusesWhatIsNoWebAddress) {
  for (const char* path : {"C:\\Windows\\System32\\cmd.exe", "file:///C:/Windows", "--help",
                           "javascript:alert(1)", "http:relative", "ftp://example.com"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(call("open", {{"path", path}}).ok);
  }
}

// The host is ended the hardest way, with nothing of it running afterwards: the job it held
// ends what the page started, the child and the child's own child alike, and what an execute
// still under way started.
TEST(ShellHost, NothingThePageStartedOutlivesAKilledHost) {
  const std::wstring childFile = temp_file(L"child");
  const std::wstring sleeperFile = temp_file(L"host-sleeper");
  const std::wstring executedFile = temp_file(L"host-executed");
  auto host = appshell::process::spawn(
      {.program = "shell_host",
       .args = {appshell::from_wide(childFile), appshell::from_wide(sleeperFile),
                appshell::from_wide(executedFile)},
       .stdin_mode = appshell::process::Stdio::Null,
       .stdout_mode = appshell::process::Stdio::Null,
       .stderr_mode = appshell::process::Stdio::Null});
  ASSERT_TRUE(host) << host.error().message;
  const DWORD child = wait_for_id(childFile);
  const DWORD sleeper = wait_for_id(sleeperFile);
  const DWORD executed = wait_for_id(executedFile);
  ASSERT_NE(child, 0u);
  ASSERT_NE(sleeper, 0u);
  ASSERT_NE(executed, 0u);
  const Handle childProcess = open_process(child);
  const Handle sleeperProcess = open_process(sleeper);
  const Handle executedProcess = open_process(executed);
  ASSERT_TRUE(childProcess);
  ASSERT_TRUE(sleeperProcess);
  ASSERT_TRUE(executedProcess);
  EXPECT_FALSE(exit_code(childProcess, 0)) << "the child ended before its host";

  ASSERT_TRUE(host->kill());  // TerminateProcess
  ASSERT_TRUE(host->wait());
  EXPECT_TRUE(exit_code(childProcess)) << "the child outlived its host";
  EXPECT_TRUE(exit_code(sleeperProcess)) << "the child's own child outlived the host";
  EXPECT_TRUE(exit_code(executedProcess)) << "what an execute started outlived the host";
  DeleteFileW(childFile.c_str());
  DeleteFileW(sleeperFile.c_str());
  DeleteFileW(executedFile.c_str());
}

}  // namespace
