// A child for the shell facility's Windows suite. It does what its arguments say, in order:
//   out TEXT / err TEXT   TEXT and a line feed on standard output / error
//   raw TEXT              TEXT alone on standard output
//   byte N                the one byte of value N on standard output
//   console               "window" on standard output when it has a console window, else "none"
//   lines N               "outI" on standard output and "errI" on standard error, for I below N
//   sleeper FILE          starts another of itself that only sleeps, holding this one's standard
//                         streams, and writes its id to FILE
//   write FILE TEXT       writes TEXT to FILE
//   sleep                 sleeps five minutes
//   exit N                ends with exit code N
#include <windows.h>

#include <string>
#include <vector>

#include "appshell/base/write_all.hpp"
#include "windows/tests/shell_support.hpp"

namespace {

void write(DWORD which, const std::string& bytes) {
  appshell::write_all(GetStdHandle(which), bytes);
}

// Starts "this program sleep" on this one's standard streams, so that it holds the pipes too;
// its id goes to `file`, whole or not at all.
void start_sleeper(const std::wstring& file) {
  const std::wstring self = appshell::executable_path();
  std::wstring line = L"\"" + self + L"\" sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    ExitProcess(90);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  wintest::write_file_whole(file, std::to_string(info.dwProcessId));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& what = args[i];
    const std::wstring value = i + 1 < args.size() ? args[i + 1] : L"";
    if (what == L"out") {
      write(STD_OUTPUT_HANDLE, appshell::from_wide(value) + "\n");
    } else if (what == L"err") {
      write(STD_ERROR_HANDLE, appshell::from_wide(value) + "\n");
    } else if (what == L"raw") {
      write(STD_OUTPUT_HANDLE, appshell::from_wide(value));
    } else if (what == L"byte") {
      write(STD_OUTPUT_HANDLE, std::string(1, static_cast<char>(std::stoi(value))));
    } else if (what == L"console") {
      write(STD_OUTPUT_HANDLE, GetConsoleWindow() ? "window" : "none");
      continue;
    } else if (what == L"lines") {
      for (int n = 0, count = std::stoi(value); n < count; ++n) {
        write(STD_OUTPUT_HANDLE, "out" + std::to_string(n) + "\n");
        write(STD_ERROR_HANDLE, "err" + std::to_string(n) + "\n");
      }
    } else if (what == L"sleeper") {
      start_sleeper(value);
    } else if (what == L"write") {
      wintest::write_file_whole(value,
                                appshell::from_wide(i + 2 < args.size() ? args[i + 2] : L""));
      ++i;
    } else if (what == L"exit") {
      return static_cast<int>(std::stoul(value));  // 4294967295 is a code of its own
    } else if (what == L"sleep") {
      Sleep(5 * 60 * 1000);
      continue;
    }
    ++i;
  }
  return 0;
}
