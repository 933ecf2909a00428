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

// The runtime's account, written when the program ended: clean, with at most the environment
// held, which the program keeps to its end.
void expect_account_clean(const std::vector<json>& record) {
  json account;
  for (const auto& e : record)
    if (e.contains("ledger")) account = e["ledger"];
  ASSERT_TRUE(account.is_object()) << "the stand-in wrote no account at the program's end";
  wintest::expect_clean(
      account, account["held"].empty() ? json::array() : json::array({"ICoreWebView2Environment"}));
  wintest::expect_no_refused_calls(record);
}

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
  expect_account_clean(ran.record);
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

  // The machine-wide registration; a per-user one with `root` HKEY_CURRENT_USER.
  static void write(const std::optional<std::wstring>& folder, HKEY root = HKEY_LOCAL_MACHINE) {
    const REGSAM view = root == HKEY_LOCAL_MACHINE ? KEY_WOW64_32KEY : 0;
    if (!folder) {
      RegDeleteKeyExW(root, kKey, view, 0);
      return;
    }
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root, kKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr),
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

TEST(Program, EndsWith101AndSaysWhatFailedWhenTheWebViewCannotStart) {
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
    bool saysInstall;  // only where the runtime is missing or cannot be loaded
  } cases[] = {
      {"no runtime registered",
       std::optional<std::wstring>{},
       {},
       "the Microsoft Edge WebView2 Runtime is not installed (no runtime is registered)" + getIt,
       true},
      {"a library that does not load",
       broken,
       {},
       "the Microsoft Edge WebView2 Runtime's client library " + appshell::from_wide(broken) +
           "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll cannot be loaded: ",
       true},
      {"the environment fails",
       std::nullopt,
       {{{"configure", {{"environmentCompleted", 0x80004005}}}}},
       "the Microsoft Edge WebView2 Runtime cannot start its environment in ",
       false},
      {"the controller fails",
       std::nullopt,
       {{{"configure", {{"controllerCompleted", 0x80004005}}}}},
       "the Microsoft Edge WebView2 Runtime cannot create the web view: ",
       false},
      // A runtime that never answers: the program ends, not an invisible window for ever.
      {"the environment never comes",
       std::nullopt,
       {{{"configure", {{"withholdEnvironment", true}}}}},
       "the Microsoft Edge WebView2 Runtime did not answer within 2 s when asked to start its "
       "environment in ",
       false},
  };
  const EnvScope wait(L"APPSHELL_WEBVIEW2_WAIT_SECONDS", L"2");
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
    EXPECT_EQ(err.ends_with(getIt), c.saysInstall) << err;
    // A runtime that never answered still holds the program's completion handler when the
    // program gives up on it: there is no account to close.
    if (!c.script.empty() && c.text.find("did not answer") == std::string::npos)
      expect_account_clean(ran.record);
  }
  std::filesystem::remove_all(std::filesystem::path(broken).parent_path());
}

TEST(Program, FindsARuntimeInstalledForTheUserAlone) {
  Registration restore;
  Registration::write(std::nullopt);
  Registration::write(wintest::standin_runtime_folder(), HKEY_CURRENT_USER);
  const Ran ran = run_program({{{"closeWindow", true}}});
  Registration::write(std::nullopt, HKEY_CURRENT_USER);
  EXPECT_EQ(ran.output.status.code(), 0) << ran.stderr_text();
  EXPECT_EQ(entries(ran.record, "call", "Navigate").size(), 1u);
}

// The address a function of the program's image has once loaded at `base`: its place in the
// symbol table (written beside the program when it is built) less the image's preferred base.
std::uintptr_t loaded_address(const std::wstring& exe, const char* symbolFile,
                              std::uintptr_t base) {
  std::ifstream symbol{std::filesystem::path(wintest::own_folder()) / symbolFile};
  std::string hexAddress;
  symbol >> hexAddress;
  std::ifstream image{std::filesystem::path(exe), std::ios::binary};
  IMAGE_DOS_HEADER dos{};
  image.read(reinterpret_cast<char*>(&dos), sizeof dos);
  image.seekg(dos.e_lfanew);
  IMAGE_NT_HEADERS64 nt{};
  image.read(reinterpret_cast<char*>(&nt), sizeof nt);
  if (hexAddress.empty() || !image) return 0;
  return std::stoull(hexAddress, nullptr, 16) - nt.OptionalHeader.ImageBase + base;
}

// The context's building is seen from a debugger: a breakpoint where it starts tells the thread,
// and the thread's stack is the memory region its stack pointer lies in.
TEST(Program, BuildsItsStartUpContextOnAThreadWithAnEightMiBStack) {
  const std::wstring exe = wintest::own_folder() + L"\\lumenstart.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring commandLine = L"\"" + exe + L"\"";
  ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                             DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &info));
  HANDLE process = nullptr;
  DWORD mainThread = 0;
  std::uintptr_t target = 0;
  DWORD builder = 0;
  std::size_t stack = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (bool ended = false; !ended && std::chrono::steady_clock::now() < deadline;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, 1000)) continue;
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        const auto& created = event.u.CreateProcessInfo;
        if (created.hFile) CloseHandle(created.hFile);
        process = created.hProcess;
        mainThread = GetThreadId(created.hThread);
        target = loaded_address(exe, "lumenstart.context-symbol",
                                reinterpret_cast<std::uintptr_t>(created.lpBaseOfImage));
        const BYTE trap = 0xCC;
        DWORD was = 0;
        void* at = reinterpret_cast<void*>(target);
        if (!target || !VirtualProtectEx(process, at, 1, PAGE_EXECUTE_READWRITE, &was) ||
            !WriteProcessMemory(process, at, &trap, 1, nullptr)) {
          ADD_FAILURE() << "no breakpoint at the context's building";
          TerminateProcess(process, 1);
        }
        FlushInstructionCache(process, at, 1);
        break;
      }
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& e = event.u.Exception.ExceptionRecord;
        if (e.ExceptionCode == EXCEPTION_BREAKPOINT &&
            reinterpret_cast<std::uintptr_t>(e.ExceptionAddress) == target) {
          builder = event.dwThreadId;
          const HANDLE thread = OpenThread(THREAD_GET_CONTEXT, FALSE, builder);
          CONTEXT context{};
          context.ContextFlags = CONTEXT_CONTROL;
          if (thread && GetThreadContext(thread, &context)) {
            MEMORY_BASIC_INFORMATION region{};
            VirtualQueryEx(process, reinterpret_cast<void*>(context.Rsp), &region, sizeof region);
            // The stack's whole reservation: every region of its allocation.
            auto* at = static_cast<BYTE*>(region.AllocationBase);
            const void* allocation = region.AllocationBase;
            while (VirtualQueryEx(process, at, &region, sizeof region) &&
                   region.AllocationBase == allocation) {
              stack += region.RegionSize;
              at += region.RegionSize;
            }
          }
          if (thread) CloseHandle(thread);
          TerminateProcess(process, 0);  // what follows, the other suites see
        } else if (e.ExceptionCode != EXCEPTION_BREAKPOINT) {
          answer = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        ended = true;
        break;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }
  if (process) TerminateProcess(process, 1);
  DebugActiveProcessStop(info.dwProcessId);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  ASSERT_NE(builder, 0u) << "the context's building was never reached";
  EXPECT_NE(builder, mainThread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
