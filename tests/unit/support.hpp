#pragma once
// What several unit suites share: a small context of the tests' own, a backend without a
// display, a temporary folder, a scoped environment variable, stand-in programs on PATH, a
// wait for a process to end and a capture of log records. The shell alone: nothing here
// knows the product. The stand-ins and the wait are POSIX's; the rest builds everywhere.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appshell/base/utf8_path.hpp"
#ifdef _WIN32
#include "appshell/base/wide_text.hpp"
#endif
#include "appshell/core/acl.hpp"
#include "appshell/core/shell.hpp"
#include "appshell/log/test_sink.hpp"
#include "tests/unit/fake_app.hpp"

namespace testsupport {

// Work posted for the main thread waits in a queue until drain(); every script the shell
// evaluates in a page is recorded.
class FakeBackend final : public appshell::Backend {
 public:
  explicit FakeBackend(std::vector<std::string>& scripts) : scripts_(scripts) {}
  void post_main(appshell::UniqueFunction<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  void eval(std::string_view, const std::string& script) override { scripts_.push_back(script); }
  void eval_all(const std::string& script) override { scripts_.push_back(script); }
  appshell::Result<void> create_window(const appshell::WindowSettings&) override {
    if (failWindows) return appshell::make_error("no display");
    return {};
  }
  bool failWindows = false;
  appshell::Window* window(std::string_view) override { return nullptr; }
  void run(appshell::Shell& shell) override { shell.on_ready(); }
  void drain() {
    for (;;) {
      appshell::UniqueFunction<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

 private:
  std::vector<std::string>& scripts_;
  std::mutex mutex_;
  std::deque<appshell::UniqueFunction<void()>> queue_;
};

// The product the test context describes, and so the folder name under each base folder.
inline constexpr const char* kIdentifier = "com.example.appshell-test";

// What the shell suites call from the window "main" of an embedded page: the shell facility's
// four commands, execute with scope 2 and spawn with scope 1, both naming "exec-sh", "exec-cmd"
// and "exec-wsl" (the programs sh, cmd and wsl, any arguments); the file-system reads, and the
// key "scope-app-index" that no facility command has; the fs scope $APPLOCALDATA/*; the path
// facility's resolve_directory.
inline appshell::CapabilityTable test_table() {
  appshell::CapabilityTable table;
  table.allowedCommands["plugin:shell|execute"] = {main_window_grant(2)};
  table.allowedCommands["plugin:shell|spawn"] = {main_window_grant(1)};
  for (const char* key :
       {"plugin:shell|kill", "plugin:shell|open", "plugin:fs|exists", "plugin:fs|read_file",
        "plugin:fs|read_text_file", "plugin:fs|read_dir", "plugin:fs|stat",
        "plugin:fs|scope-app-index", "plugin:path|resolve_directory"}) {
    table.allowedCommands[key] = {main_window_grant(std::nullopt)};
  }
  appshell::ScopeLists programs;
  for (const char* name : {"sh", "cmd", "wsl"}) {
    programs.allow.push_back(
        {{"args", true}, {"cmd", name}, {"name", std::string("exec-") + name}});
  }
  table.commandScopes[1] = programs;
  table.commandScopes[2] = programs;
  table.globalScopes["fs"].allow.push_back({{"path", "$APPLOCALDATA/*"}});
  return table;
}

// A context of the tests' own: one window "main" and the table above.
inline appshell::EmbeddedContext test_context() {
  appshell::EmbeddedContext context;
  context.config.identifier = kIdentifier;
  context.config.productName = "Appshell Test";
  context.config.appSettings.startupWindows.emplace_back();
  context.accessChecker =
      std::make_unique<appshell::AccessChecker>(appshell::PermissionCatalogue{}, test_table());
  return context;
}

// A shell on `context` behind a FakeBackend that records into `scripts`; an empty shell when it
// could not be built.
struct TestShell {
  std::unique_ptr<appshell::Shell> shell;
  FakeBackend* backend = nullptr;
};

inline TestShell build_shell(appshell::Builder& builder, std::vector<std::string>& scripts,
                             bool failWindows = false,
                             appshell::EmbeddedContext context = test_context()) {
  auto fake = std::make_unique<FakeBackend>(scripts);
  fake->failWindows = failWindows;
  FakeBackend* backend = fake.get();
  auto built = builder.build(std::move(context), std::move(fake));
  if (!built) return {};
  return {std::move(*built), backend};
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "lumenstart-test") {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    std::mt19937_64 names(std::random_device{}());
    for (int attempt = 0; !ec && attempt < 100; ++attempt) {
      auto candidate = base / appshell::path_from_utf8(prefix + "-" + std::to_string(names()));
      if (std::filesystem::create_directory(candidate, ec)) {
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
        path_ = std::move(candidate);
        return;
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // A shell script; executable unless asked otherwise.
  std::filesystem::path script(const std::string& name, const std::string& body,
                               bool executable = true) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(
        p, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    return p;
  }

 private:
  std::filesystem::path path_;
};

// Sets (or, given nothing, removes) one environment variable for a scope.
class EnvScope {
 public:
  EnvScope(const char* name, const std::optional<std::string>& value) : name_(name) {
    old_ = get(name);
    set(name, value);
  }
  ~EnvScope() { set(name_, old_); }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
#ifdef _WIN32
  // The wide calls, which the system's own calls see too; texts are UTF-8 as everywhere.
  static std::optional<std::string> get(const char* name) {
    const wchar_t* value = _wgetenv(appshell::to_wide(name).c_str());
    if (!value) return std::nullopt;
    return appshell::from_wide(value);
  }
  // Windows has no empty variable: an empty value removes it.
  static void set(const char* name, const std::optional<std::string>& value) {
    _wputenv_s(appshell::to_wide(name).c_str(), value ? appshell::to_wide(*value).c_str() : L"");
  }
#else
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return value;
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
#endif

  const char* name_;
  std::optional<std::string> old_;
};

#ifndef _WIN32  // child processes and PATH as POSIX has them
// Waits until `pid` has ended (gone, or a zombie its new parent has yet to reap); false after
// the limit.
inline bool wait_gone(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (text.empty() || (paren != std::string::npos && text.compare(paren, 3, ") Z") == 0)) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Scripts first on PATH for a whole test binary, in a folder of their own that `dir` names
// from set-up on: each program's name and its whole text, "#!" line included. Registered with
// ::testing::AddGlobalTestEnvironment, it sets PATH before any thread exists.
class StandInPrograms : public ::testing::Environment {
 public:
  StandInPrograms(std::filesystem::path& dir, std::string prefix,
                  std::vector<std::pair<std::string, std::string>> programs)
      : dir_(dir), prefix_(std::move(prefix)), programs_(std::move(programs)) {}
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / (prefix_ + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (const auto& [name, text] : programs_) {
      std::ofstream(dir_ / name) << text;
      std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all);
    }
    ::setenv("PATH", (dir_.string() + ":" + std::getenv("PATH")).c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;  // a child may still be writing there
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path& dir_;
  std::string prefix_;
  std::vector<std::pair<std::string, std::string>> programs_;
};
#endif

// Takes every log record for the test's life.
class LogCapture : public ::testing::Test {
 public:
  struct Record {
    appshell::log::Level level;
    std::string target;
    std::string message;
  };

 protected:
  void SetUp() override {
    appshell::log::set_test_sink(
        [this](appshell::log::Level level, std::string_view target, std::string_view m) {
          std::lock_guard lock(mutex_);
          records_.push_back({level, std::string(target), std::string(m)});
        });
  }
  void TearDown() override { appshell::log::set_test_sink(nullptr); }

  std::vector<Record> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace testsupport
