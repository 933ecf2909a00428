// A stand-in child for the process suite. The first argument picks what it does:
//   args                 prints {"crt": [...], "win": [...]}: the arguments after "args" as the
//                        C runtime's wide argv and as CommandLineToArgvW read them, in UTF-8
//   self                 prints the path of its own executable
//   write S N [S N ...]  writes N bytes to stream S in turn ("out" gives 'o', "err" gives 'e')
//   exit CODE            ends with the unsigned 32-bit exit code CODE
//   sleep MS             sleeps MS milliseconds
//   cat                  copies standard input to standard output until its end
//   host                 starts "family" in the page's group through the process layer,
//                        passes on the line it prints, and sleeps
//   family               starts "sleep" through the process layer, prints its own id and the
//                        sleeper's, and sleeps
//   holder FILE          starts "sleep" on its own standard output and error, writes the
//                        sleeper's id to FILE, and sleeps
//   mute FILE            writes its own id to FILE, closes its standard output and error, and
//                        sleeps
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "appshell/base/wide_text.hpp"
#include "appshell/base/write_all.hpp"
#include "appshell/process/process.hpp"

namespace {

namespace process = appshell::process;

int print(std::string_view text) {
  return appshell::write_all(GetStdHandle(STD_OUTPUT_HANDLE), text) == 0 ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring_view mode = argv[1];
  if (mode == L"args") {
    nlohmann::json crt = nlohmann::json::array(), win = nlohmann::json::array();
    for (int i = 2; i < argc; ++i) crt.push_back(appshell::from_wide(argv[i]));
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; i < count; ++i) win.push_back(appshell::from_wide(split[i]));
    LocalFree(split);
    return print(nlohmann::json{{"crt", crt}, {"win", win}}.dump());
  }
  if (mode == L"self") {
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    return print(appshell::from_wide(std::wstring_view(path, n)));
  }
  if (mode == L"write") {
    for (int i = 2; i + 1 < argc; i += 2) {
      const bool out = std::wstring_view(argv[i]) == L"out";
      const std::string bytes(std::wcstoull(argv[i + 1], nullptr, 10), out ? 'o' : 'e');
      if (appshell::write_all(GetStdHandle(out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), bytes) !=
          0) {
        return 3;
      }
    }
    return 0;
  }
  if (mode == L"exit" && argc > 2) ExitProcess(std::wcstoul(argv[2], nullptr, 10));
  if (mode == L"sleep" && argc > 2) {
    Sleep(std::wcstoul(argv[2], nullptr, 10));
    return 0;
  }
  if (mode == L"host" || mode == L"family") {
    wchar_t self[32768];
    const std::wstring_view path(self, GetModuleFileNameW(nullptr, self, 32768));
    process::Command command;
    command.program = appshell::from_wide(path);
    if (mode == L"host") {
      command.args = {"family"};
      command.stderr_mode = process::Stdio::Null;
      command.page_group = true;
    } else {
      command.args = {"sleep", "600000"};
      command.stdout_mode = command.stderr_mode = process::Stdio::Null;
    }
    auto started = process::spawn(command);
    if (!started) return 4;
    std::string line;
    if (mode == L"host") {
      char c;
      DWORD n = 0;
      while (ReadFile(started->stdout_pipe().get(), &c, 1, &n, nullptr) && n == 1 && c != '\n') {
        line.push_back(c);
      }
    } else {
      line = std::to_string(GetCurrentProcessId()) + " " + std::to_string(started->pid());
    }
    if (print(line + "\n") != 0) return 3;
    Sleep(INFINITE);
  }
  if ((mode == L"holder" || mode == L"mute") && argc > 2) {
    DWORD id = GetCurrentProcessId();
    std::optional<process::Child> sleeper;
    if (mode == L"holder") {
      wchar_t self[32768];
      process::Command command;
      command.program =
          appshell::from_wide(std::wstring_view(self, GetModuleFileNameW(nullptr, self, 32768)));
      command.args = {"sleep", "600000"};
      command.stdout_mode = command.stderr_mode = process::Stdio::Inherit;
      auto started = process::spawn(command);
      if (!started) return 4;
      id = started->pid();
      sleeper.emplace(std::move(*started));
    } else {
      CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
      CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    }
    const HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    const int written = appshell::write_all(file, std::to_string(id));
    CloseHandle(file);
    if (written != 0) return 3;
    Sleep(INFINITE);
  }
  if (mode == L"cat") {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
      if (appshell::write_all(GetStdHandle(STD_OUTPUT_HANDLE), std::string_view(buffer, n)) != 0) {
        return 3;
      }
    }
    return 0;
  }
  return 2;
}
