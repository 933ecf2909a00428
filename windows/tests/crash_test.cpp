// A crash under wine ends its process at once and with a failure, in a suite and in any program
// the prefix runs: no debugger starts and waits (which would hold a suite until ctest's time-out).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring crash_child() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  return self.substr(0, self.find_last_of(L'\\') + 1) + L"crash_child.exe";
}

struct Ended {
  bool ended = false;
  DWORD code = 0;
  std::string stderr_text;
};

// Runs crash_child with `form`; ends it after a minute, far longer than a loaded machine takes,
// while a debugger that started would wait for good.
Ended run_crashing(const std::wstring& form) {
  Ended result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION info{};
  const std::wstring exe = crash_child();
  std::wstring commandLine = L"\"" + exe + L"\" " + form;
  const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  CloseHandle(writeEnd);
  if (started) {
    result.ended = WaitForSingleObject(info.hProcess, 60'000) == WAIT_OBJECT_0;
    if (!result.ended) TerminateProcess(info.hProcess, 1);
    GetExitCodeProcess(info.hProcess, &result.code);
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
      result.stderr_text.append(buffer, got);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(readEnd);
  return result;
}

TEST(Crash, EndsTheProcessAtOnceWithTheFaultsCode) {
  // "suite": a suite's own ending of a crash; "bare": the system's, as the prefix sets it.
  const struct {
    const wchar_t* form;
    const char* says;
  } cases[] = {{L"suite", "the suite crashed: exception 0xC0000005 at "}, {L"bare", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form[0] == L's' ? "suite" : "bare");
    const Ended ran = run_crashing(c.form);
    ASSERT_TRUE(ran.ended) << "the crashed process did not end";
    EXPECT_EQ(ran.code, 0xC0000005u);  // STATUS_ACCESS_VIOLATION
    EXPECT_TRUE(ran.stderr_text.starts_with(c.says)) << ran.stderr_text;
  }
}

}  // namespace
