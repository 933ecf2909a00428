#pragma once
// For the suites that run the page commands under wine: the wsl.exe stand-in first on PATH for
// the whole run, each of its starts noted, and a scoped environment variable.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "windows/tests/shell_support.hpp"

namespace wintest {

inline std::optional<std::wstring> get_env(const wchar_t* name) {
  std::wstring value(32767, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (n == 0) return std::nullopt;
  return value.substr(0, n);
}

// Sets (or, given nothing, removes) one environment variable for a scope; children inherit it.
class EnvScope {
 public:
  EnvScope(const wchar_t* name, const std::optional<std::wstring>& value)
      : name_(name), old_(get_env(name)) {
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~EnvScope() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// The stand-in sits in a folder of its own beside the suite, first on PATH for the whole run
// (the suite's own folder is searched before PATH, so it cannot sit there); each start notes
// its arguments in a file of the system's temporary folder. Registered with
// ::testing::AddGlobalTestEnvironment.
class WslStandIn : public ::testing::Environment {
 public:
  static std::wstring record_file() {
    std::wstring temp(MAX_PATH + 1, L'\0');
    temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    return temp + L"lumenstart-wsl-" + std::to_wstring(GetCurrentProcessId()) + L".jsonl";
  }
  // The argument lists of every start so far, oldest first.
  static std::vector<nlohmann::json> recorded() {
    std::vector<nlohmann::json> starts;
    std::ifstream in{std::filesystem::path(record_file())};
    for (std::string line; std::getline(in, line);) starts.push_back(nlohmann::json::parse(line));
    return starts;
  }
  void SetUp() override {
    path_.emplace(L"PATH", own_folder() + L"\\wsl-standin;" + get_env(L"PATH").value_or(L""));
    record_.emplace(L"LUMENSTART_WSL_RECORD", record_file());
  }
  void TearDown() override {
    DeleteFileW(record_file().c_str());
    record_.reset();
    path_.reset();
  }

 private:
  std::optional<EnvScope> path_;
  std::optional<EnvScope> record_;
};

}  // namespace wintest
