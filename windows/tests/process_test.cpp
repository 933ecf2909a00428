// The Windows process layer against a real child (process_child.exe, built beside this suite).
#include "appshell/process/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appshell/base/os_error.hpp"
#include "appshell/base/wide_text.hpp"

namespace fs = std::filesystem;
namespace process = appshell::process;
using process::Command;
using process::Stdio;

namespace {

std::string text(const fs::path& path) { return appshell::from_wide(path.native()); }

fs::path own_folder() { return fs::path(appshell::executable_path()).parent_path(); }

const fs::path& child_exe() {
  static const fs::path path = own_folder() / L"process_child.exe";
  return path;
}

Command child(std::vector<std::string> args) {
  Command command;
  command.program = text(child_exe());
  command.args = std::move(args);
  return command;
}

std::string fixed(std::string_view kind, std::string_view message) {
  return "Error { kind: " + std::string(kind) + ", message: \"" + std::string(message) + "\" }";
}

// The system's error in its debug form, with the message the system gives at run time.
std::string os_failure(DWORD code, std::string_view kind) {
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(kind) + ", message: \"" +
         appshell::os_error_message(static_cast<int>(code)) + "\" }";
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    static int count = 0;
    path_ =
        fs::path(base) / (L"lumenstart process J\u00f6rg \u65e5\u672c " +
                          std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets an environment variable for the scope's length.
class EnvScope {
 public:
  EnvScope(const wchar_t* name, const std::wstring& value) : name_(name) {
    std::wstring old(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
    if (n > 0) old_ = old.substr(0, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvScope() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

std::uint32_t exit_code(const process::ExitStatus& status) {
  return static_cast<std::uint32_t>(status.code().value_or(-2));
}

}  // namespace

TEST(WindowsProcess, ArgumentsComeBackWholeFromBothDecoders) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "", "x", ""},
      {" ", "\t", "  a  "},
      {"a b", "c\td", "line\nbreak"},
      {"\"", "say \"hi\"", "\"\"", "\" \""},
      {"\\", "a\\", "a b\\", "a b\\\\", "\\\\"},
      {"a\\\\b", "a\\\"b", "a b\\\"c", "\\\\\\\"", "\\\" \\"},
      {"\\\\server\\share\\folder\\", "\\\\server\\share\\a b\\", "\\\\?\\C:\\x y\\"},
      {"J\u00f6rg \u65e5\u672c \u2713", "\U0001F600", "\u00e9\""},
      {"%PATH%", "%%", "!PATH!"},
      {"^&|<>", "a^b", "&& echo no", "x > y"},
      {"'", "a'b c'", "--flag=\"quoted value\""},
  };
  for (const auto& args : cases) {
    std::vector<std::string> call = {"args"};
    call.insert(call.end(), args.begin(), args.end());
    const auto r = process::output(child(call));
    ASSERT_TRUE(r) << r.error().message;
    const auto seen = nlohmann::json::parse(r->stdout_bytes);
    const nlohmann::json expected = args;
    EXPECT_EQ(seen["crt"], expected) << r->stdout_bytes;
    EXPECT_EQ(seen["win"], expected) << r->stdout_bytes;
  }
}

TEST(WindowsProcess, SearchOrderOwnSystemWindowsThenPathNeverTheWorkingFolder) {
  TempDir dir;
  const fs::path path_a = dir.path() / L"path a", path_b = dir.path() / L"path b";
  const fs::path cwd = dir.path() / L"cwd";
  for (const auto& folder : {path_a, path_b, cwd}) fs::create_directory(folder);
  wchar_t system[MAX_PATH], windows[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);

  const std::wstring name = L"lumenstart-probe-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring file = name + L".exe";
  // The same program under the same name in every folder, removed one by one in the order
  // the search must take them; the working folder's copy is never found.
  const std::vector<fs::path> order = {own_folder() / file, fs::path(system) / file,
                                       fs::path(windows) / file, path_a / file, path_b / file};
  struct Copies {
    std::vector<fs::path> paths;
    ~Copies() {
      std::error_code ignored;
      for (const auto& p : paths) fs::remove(p, ignored);
    }
  } copies{order};
  copies.paths.push_back(cwd / file);
  for (const auto& p : copies.paths) fs::copy_file(child_exe(), p);

  EnvScope path(L"PATH", L";" + path_a.native() + L";;" + path_b.native() + L";");
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  for (const auto& expected : order) {
    const auto found = process::find_program(appshell::from_wide(name));
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, text(expected));
    const auto ran = process::output({.program = appshell::from_wide(name), .args = {"self"}});
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->stdout_bytes, text(expected));
    fs::remove(expected);
  }
  const auto missing = process::find_program(appshell::from_wide(name));
  fs::current_path(before);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, fixed("NotFound", "program not found"));
}

TEST(WindowsProcess, NamesAndExtensions) {
  TempDir dir;
  const fs::path a = dir.path() / L"a", b = dir.path() / L"b";
  fs::create_directory(a);
  fs::create_directory(b);
  // A folder of the candidate's name counts as found; ".exe" is added only to a name with no
  // dot; a path gets ".exe" when that file exists, and stays as written otherwise.
  fs::create_directory(a / L"lumenstart-folder.exe");
  fs::copy_file(child_exe(), b / L"lumenstart-folder.exe");
  fs::copy_file(child_exe(), a / L"lumenstart.probe.exe");
  fs::copy_file(child_exe(), b / L"lumenstart.probe");
  fs::copy_file(child_exe(), a / L"prog.exe");
  EnvScope path(L"PATH", a.native() + L";" + b.native());
  const struct {
    std::string program;
    fs::path found;
  } cases[] = {
      {"lumenstart-folder", a / L"lumenstart-folder.exe"},
      {"lumenstart.probe", b / L"lumenstart.probe"},
      {text(a / L"prog"), a / L"prog.exe"},
      {text(a) + "/prog", fs::path(a.native() + L"/prog.exe")},
      {text(a / L"prog.EXE"), a / L"prog.EXE"},
      {text(a / L"missing"), a / L"missing"},
  };
  for (const auto& c : cases) {
    const auto found = process::find_program(c.program);
    ASSERT_TRUE(found) << c.program << ": " << found.error().message;
    EXPECT_EQ(*found, text(c.found)) << c.program;
  }
}

TEST(WindowsProcess, FailureTextsAndKinds) {
  TempDir dir;
  fs::create_directory(dir.path() / L"folder");
  FILE* not_a_program = _wfopen((dir.path() / L"text.exe").c_str(), L"w");
  ASSERT_TRUE(not_a_program);
  fputs("not a program", not_a_program);
  fclose(not_a_program);

  const std::string no_file_name = fixed("InvalidInput", "program path has no file name");
  const std::string nul = fixed("InvalidInput", "nul byte found in provided data");
  const std::string winapi_nul =
      fixed("InvalidInput", "strings passed to WinAPI cannot contain NULs");
  const std::string not_found = fixed("NotFound", "program not found");
  const std::string with_nul("a\0b", 3);
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"", {}, no_file_name},
      {"folder\\", {}, no_file_name},
      {"folder/", {}, no_file_name},
      {text(dir.path()) + "\\", {}, no_file_name},
      {text(dir.path() / L"a") + std::string("\0b", 2), {}, winapi_nul},
      {with_nul, {}, nul},
      // The program is looked up before the arguments are read.
      {"lumenstart-no-such-program", {with_nul}, not_found},
      {text(child_exe()), {"args", with_nul}, nul},
      {text(dir.path() / L"missing.exe"), {}, os_failure(ERROR_FILE_NOT_FOUND, "NotFound")},
      {text(dir.path() / L"no folder" / L"x.exe"),
       {},
       os_failure(ERROR_PATH_NOT_FOUND, "NotFound")},
      {text(dir.path() / L"text.exe"), {}, os_failure(ERROR_BAD_EXE_FORMAT, "Uncategorized")},
  };
  for (const auto& c : cases) {
    const auto r = process::output({.program = c.program, .args = c.args});
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().message, c.error) << c.program;
  }
}

TEST(WindowsProcess, BothPipesCollectedWholeAndExitCodes) {
  const std::string mib = std::to_string(1 << 20);
  const struct {
    std::vector<std::string> args;
    std::size_t out, err;
    std::uint32_t code;
  } cases[] = {
      // Standard error fills its pipe first, while the host would wait on standard output.
      {{"write", "err", mib, "out", mib}, 1u << 20, 1u << 20, 0},
      {{"write", "out", mib, "err", mib, "out", "7"}, (1u << 20) + 7, 1u << 20, 0},
      {{"exit", "1"}, 0, 0, 1},
      {{"exit", "259"}, 0, 0, 259},  // the value Windows uses for "still active"
      {{"exit", "4294967295"}, 0, 0, 4294967295u},
  };
  for (const auto& c : cases) {
    const auto r = process::output(child(c.args));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->stdout_bytes, std::string(c.out, 'o'));
    EXPECT_EQ(r->stderr_bytes, std::string(c.err, 'e'));
    EXPECT_EQ(exit_code(r->status), c.code);
  }
}

TEST(WindowsProcess, StandardInputAndCreationFlags) {
  // The null device: the child reads the end at once.
  const auto null = process::output(child({"cat"}));
  ASSERT_TRUE(null) << null.error().message;
  EXPECT_EQ(null->stdout_bytes, "");

  Command cat = child({"cat"});
  cat.stdin_mode = Stdio::Piped;
  auto piped = process::spawn(cat);
  ASSERT_TRUE(piped) << piped.error().message;
  ASSERT_TRUE(process::write_all(piped->stdin_pipe().get(), "hello"));
  const auto echoed = piped->wait_with_output();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->stdout_bytes, "hello");

  // A console of its own or none: the output still reaches the host's pipes.
  for (const std::uint32_t flags : {process::kCreateNoWindow, process::kCreateNewConsole}) {
    Command command = child({"write", "out", "3", "err", "2"});
    command.creation_flags = flags;
    auto started = process::spawn(command);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->creation_flags(), flags);
    const auto r = started->wait_with_output();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->stdout_bytes, "ooo");
    EXPECT_EQ(r->stderr_bytes, "ee");
  }
}

TEST(WindowsProcess, InheritedStreamsAreCopiesOfTheHostsOwn) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  process::Handle read_end(read), write_end(write);
  const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  auto run = [](Command command) -> appshell::Result<process::ExitStatus> {
    auto started = process::spawn(command);
    if (!started) return started.error();
    return started->wait();
  };
  Command inherit_out = child({"write", "out", "5"});
  inherit_out.stdout_mode = Stdio::Inherit;
  inherit_out.stderr_mode = Stdio::Null;
  Command all_inherited = child({"exit", "7"});
  all_inherited.stdin_mode = all_inherited.stdout_mode = all_inherited.stderr_mode = Stdio::Inherit;

  SetStdHandle(STD_OUTPUT_HANDLE, write_end.get());
  const auto wrote = run(inherit_out);
  // A host with no standard streams at all leaves the child to the system's defaults.
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  const auto bare = run(all_inherited);
  SetStdHandle(STD_INPUT_HANDLE, saved[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
  SetStdHandle(STD_ERROR_HANDLE, saved[2]);

  ASSERT_TRUE(wrote) << wrote.error().message;
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(exit_code(*bare), 7u);
  write_end.reset();  // the child's copy is gone with the child: the pipe ends here
  std::string got(16, '\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(read_end.get(), got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
  got.resize(n);
  EXPECT_EQ(got, "ooooo");
  EXPECT_FALSE(ReadFile(read_end.get(), got.data(), 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(WindowsProcess, ChildInheritsOnlyItsOwnHandles) {
  // Each pipe below ends only when every holder of its write end has closed it. A child
  // started while they are open and kept running would hold them open had it inherited them:
  // the first child's standard input (the host's end), and a pipe the host made inheritable.
  Command cat = child({"cat"});
  cat.stdin_mode = Stdio::Piped;
  auto first = process::spawn(cat);
  ASSERT_TRUE(first) << first.error().message;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inheritable, 0));
  process::Handle read_end(read), write_end(write);
  auto second = process::spawn(child({"sleep", "600000"}));
  ASSERT_TRUE(second) << second.error().message;

  ASSERT_TRUE(process::write_all(first->stdin_pipe().get(), "x"));
  write_end.reset();
  auto collected = std::async(std::launch::async, [&] { return first->wait_with_output(); });
  auto host_pipe_end = std::async(std::launch::async, [&] {
    char byte;
    DWORD n = 0;
    return !ReadFile(read_end.get(), &byte, 1, &n, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const bool ended = collected.wait_until(deadline) == std::future_status::ready;
  const bool host_pipe_ended = host_pipe_end.wait_until(deadline) == std::future_status::ready;
  EXPECT_TRUE(ended);
  EXPECT_TRUE(host_pipe_ended);
  // Ending the second child releases whatever it held, so nothing below waits for ever.
  ASSERT_TRUE(second->kill());
  if (!ended) (void)first->kill();
  const auto r = collected.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->stdout_bytes, "x");
  EXPECT_TRUE(host_pipe_end.get());
  EXPECT_EQ(exit_code(*second->wait()), 1u);
}

TEST(WindowsProcess, ALimitEndsTheCallWhateverHoldsThePipes) {
  // The child's own child keeps the pipes open and outlives the child's kill; in the second
  // case the child closes its pipes but does not end. The call returning at all shows that
  // its reading threads were stopped and joined.
  const auto limit = std::chrono::milliseconds(300);
  for (const char* mode : {"holder", "mute"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const fs::path id_file = dir.path() / L"id";
    auto started = process::spawn(child({mode, text(id_file)}));
    ASSERT_TRUE(started) << started.error().message;
    const auto start = std::chrono::steady_clock::now();
    const auto r = started->wait_with_output(limit);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, fixed("TimedOut", "program did not end within 300 ms"));
    EXPECT_GE(took, limit);
    EXPECT_LT(took, std::chrono::seconds(120));  // far below the sleeps it cut short
    // Ended and waited for: the status is there at once.
    const auto status = started->try_wait();
    ASSERT_TRUE(status && *status);
    EXPECT_EQ(exit_code(**status), 1u);
    unsigned long holder = 0;
    if (std::FILE* f = _wfopen(id_file.c_str(), L"r")) {
      if (std::fscanf(f, "%lu", &holder) != 1) holder = 0;
      std::fclose(f);
    }
    if (holder != 0) {
      process::Handle left(OpenProcess(PROCESS_TERMINATE, FALSE, holder));
      if (left) TerminateProcess(left.get(), 1);
    }
  }
}

TEST(WindowsProcess, ALimitChangesNothingForAChildThatEndsWithinIt) {
  const auto r =
      process::output(child({"write", "out", "3", "err", "2"}), std::chrono::seconds(120));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->stdout_bytes, "ooo");
  EXPECT_EQ(r->stderr_bytes, "ee");
  EXPECT_EQ(exit_code(r->status), 0u);
}

TEST(WindowsProcess, KillEndsTheChildWithExitCodeOne) {
  auto sleeper = process::spawn(child({"sleep", "600000"}));
  ASSERT_TRUE(sleeper) << sleeper.error().message;
  EXPECT_GT(sleeper->pid(), 0u);
  const auto running = sleeper->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  auto waited = std::async(std::launch::async, [&] { return sleeper->wait(); });
  ASSERT_TRUE(sleeper->kill());
  const auto status = waited.get();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(exit_code(*status), 1u);
  // Ended: kill does nothing more, and wait and try_wait repeat the status.
  EXPECT_TRUE(sleeper->kill());
  EXPECT_EQ(*sleeper->wait(), *status);
  EXPECT_EQ(**sleeper->try_wait(), *status);
}

TEST(WindowsProcess, ThePageGroupDoesNotOutliveTheHost) {
  // A host starts a child in the page's group, which starts one more; the host is then
  // ended from outside, as a crash or a task manager would, with nothing of it running after.
  Command host = child({"host"});
  host.stderr_mode = Stdio::Null;
  auto started = process::spawn(host);
  ASSERT_TRUE(started) << started.error().message;
  std::string line;
  char c;
  DWORD n = 0;
  while (ReadFile(started->stdout_pipe().get(), &c, 1, &n, nullptr) && n == 1 && c != '\n') {
    line.push_back(c);
  }
  unsigned long family = 0, sleeper = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%lu %lu", &family, &sleeper), 2) << line;
  process::Handle tree[2] = {
      process::Handle(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, family)),
      process::Handle(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, sleeper))};
  ASSERT_TRUE(tree[0] && tree[1]);
  const HANDLE handles[2] = {tree[0].get(), tree[1].get()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(started->kill());
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 120000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Whatever the check found, nothing is left behind.
  for (const auto& p : tree) TerminateProcess(p.get(), 1);
}
