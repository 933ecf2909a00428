// The product itself, lumenstart.exe, started under wine with the stand-in WebView2 runtime
// registered (and, for the failures, with no runtime, a runtime whose library does not load, or
// an environment that fails): the stand-in plays the page from a script and records what the
// program did.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appshell/base/wide_text.hpp"
#include "appshell/process/process.hpp"
#include "windows/tests/webview2_standin.hpp"
#include "windows/tests/wsl_standin.hpp"

namespace {

using nlohmann::json;
using wintest::EnvScope;

const auto* const kWsl = ::testing::AddGlobalTestEnvironment(new wintest::WslStandIn);

std::wstring temp_file(const wchar_t* name) {
  std::wstring temp(MAX_PATH + 1, L'\0');
  temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
  return temp + L"lumenstart-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

struct Ran {
  appshell::process::Output output;
  std::vector<json> record;
  std::string stderr_text() const { return output.stderr_bytes; }
};

// Runs the program with the stand-in playing `script` (JSON lines), and a generous deadline
// after which it is ended (a hang fails the suite instead of holding it).
Ran run_program(const std::vector<json>& script) {
  const std::wstring scriptFile = temp_file(L"webview2-script.jsonl");
  const std::wstring recordFile = temp_file(L"webview2-record.jsonl");
  DeleteFileW(recordFile.c_str());
  {
    std::ofstream out{std::filesystem::path(scriptFile), std::ios::binary};
    for (const auto& line : script) out << line.dump() << '\n';
  }
  EnvScope scriptVar(L"LUMENSTART_WEBVIEW2_SCRIPT", scriptFile);
  EnvScope recordVar(L"LUMENSTART_WEBVIEW2_RECORD", recordFile);

  Ran ran;
  appshell::process::Command command;
  command.program = appshell::from_wide(wintest::own_folder() + L"\\lumenstart.exe");
  command.page_group = true;
  auto child = appshell::process::spawn(command);
  EXPECT_TRUE(child) << child.error().message;
  if (!child) return ran;
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::minutes(3), [&] { return finished; })) {
      ADD_FAILURE() << "the program did not end in time";
      (void)child->kill();
    }
  });
  auto output = child->wait_with_output();
  {
    std::lock_guard lock(m);
    finished = true;
  }
  cv.notify_one();
  watchdog.join();
  EXPECT_TRUE(output) << output.error().message;
  if (output) ran.output = std::move(*output);

  std::ifstream in{std::filesystem::path(recordFile)};
  for (std::string line; std::getline(in, line);) ran.record.push_back(json::parse(line));
  DeleteFileW(scriptFile.c_str());
  DeleteFileW(recordFile.c_str());
  return ran;
}

std::vector<json> entries(const std::vector<json>& record, const char* field,
                          const std::string& value) {
  std::vector<json> found;
  for (const auto& e : record)
    if (e.value(field, "") == value) found.push_back(e);
  return found;
}

constexpr char kIndex[] = "http://appshell.localhost/index.html";

TEST(Program, ServesThePageRefusesAForeignNavigationAnswersTheFirstCallAndEndsWhenClosed) {
  // The page's first call: run_wsl with no arguments, as its status poll starts.
  const Ran ran = run_program({
      {{"navigate", "https://example.com/"}},
      {{"post",
        R"({"cmd":"run_wsl","callback":11,"error":12,"key":"$KEY","payload":{"args":[]}})"}},
      {{"awaitScript", "runCallback(11,"}},
      {{"closeWindow", true}},
  });
  EXPECT_EQ(ran.output.status.code(), 0) << ran.stderr_text();

  const auto navigate = entries(ran.record, "call", "Navigate");
  ASSERT_EQ(navigate.size(), 1u);
  EXPECT_EQ(navigate[0]["uri"], kIndex);

  bool servedIndex = false;
  for (const auto& r : entries(ran.record, "event", "response"))
    servedIndex = servedIndex || (r["uri"] == kIndex && r["status"] == 200);
  EXPECT_TRUE(servedIndex) << "index.html was not served";

  const auto navigations = entries(ran.record, "event", "navigationStarting");
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0]["uri"], kIndex);
  EXPECT_FALSE(navigations[0]["cancelled"]);
  EXPECT_EQ(navigations[1]["uri"], "https://example.com/");
  EXPECT_TRUE(navigations[1]["cancelled"]);

  // The reply to the first call: what the wsl.exe stand-in printed for no arguments (nothing).
  bool answered = false;
  for (const auto& s : entries(ran.record, "call", "ExecuteScript"))
    answered = answered ||
               s["script"].get<std::string>().find("runCallback(11,\"\")") != std::string::npos;
  EXPECT_TRUE(answered);
  EXPECT_EQ(wintest::WslStandIn::recorded().size(), 1u);

  for (const auto& e : ran.record) EXPECT_FALSE(e.contains("offThread")) << e.dump();
}

// The registration in the 32-bit view of the machine-wide key, changed for one case and put back
// afterwards (the web view suites run one at a time in their prefix).
class Registration {
 public:
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  Registration() : saved_(read()) {}
  ~Registration() { write(saved_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  static void write(const std::optional<std::wstring>& folder) {
    if (!folder) {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
      return;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder->c_str()),
                   static_cast<DWORD>((folder->size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

 private:
  static std::optional<std::wstring> read() {
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"EBWebView", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY,
                     nullptr, value, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return value;
  }
  std::optional<std::wstring> saved_;
};

TEST(Program, EndsWith101AndSaysWhatIsMissingWhenTheWebViewCannotStart) {
  // A runtime folder whose client library is not a library.
  const std::wstring broken = temp_file(L"broken-runtime\\1.0.0.0");
  std::filesystem::create_directories(std::filesystem::path(broken) / "EBWebView" / "x64");
  std::ofstream(std::filesystem::path(broken) / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
      << "not a library";

  const std::string getIt =
      "; install the Microsoft Edge WebView2 Runtime (Evergreen) from "
      "https://go.microsoft.com/fwlink/p/?LinkId=2124703 and start the program again";
  const struct {
    const char* name;
    std::optional<std::optional<std::wstring>> registered;  // changed registration, if any
    std::vector<json> script;
    std::string text;
  } cases[] = {
      {"no runtime registered",
       std::optional<std::wstring>{},
       {},
       "the Microsoft Edge WebView2 Runtime is not installed (no runtime is registered)" + getIt},
      {"a library that does not load",
       broken,
       {},
       "the Microsoft Edge WebView2 Runtime's client library " + appshell::from_wide(broken) +
           "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll cannot be loaded: "},
      {"the environment fails",
       std::nullopt,
       {{{"configure", {{"environmentCompleted", 0x80004005}}}}},
       "the Microsoft Edge WebView2 Runtime cannot start its environment: "},
      {"the controller fails",
       std::nullopt,
       {{{"configure", {{"controllerCompleted", 0x80004005}}}}},
       "the Microsoft Edge WebView2 Runtime cannot create the web view: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registration restore;
    if (c.registered) Registration::write(*c.registered);
    const Ran ran = run_program(c.script);
    EXPECT_EQ(ran.output.status.code(), 101);
    std::string err = ran.stderr_text();
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    EXPECT_TRUE(
        err.starts_with("error while running application: failed to create window main: " + c.text))
        << err;
    EXPECT_TRUE(err.ends_with(getIt)) << err;
  }
  std::filesystem::remove_all(std::filesystem::path(broken).parent_path());
}

}  // namespace
