// A stand-in for wsl.exe, enough for the page commands' tests. It notes each start's arguments
// and answers the way the real one does: its own messages (the distribution lists, the text
// for no distribution) are UTF-16LE with CR LF when its output is not a console, or UTF-8 when
// WSL_UTF8 is 1; what a command inside the distribution prints comes back as written, UTF-8.
//
// Set through the environment:
//   LUMENSTART_WSL_RECORD     a file to which each start appends its arguments, a JSON array a line
//   LUMENSTART_WSL_DISTROS    the distributions, "NAME" separated by ";", each followed by "*"
//                             when it is the default and "+" when it runs
//   LUMENSTART_WSL_ADDRESSES  what `hostname -I` prints
//
// What it answers: no arguments: reads standard input to its end, as a shell would, and ends;
// -l/--list [--running] [-q/--quiet]: the list; -e/--exec COMMAND…, or COMMAND…: "echo" prints
// its arguments, "hostname -I" the addresses, "exit N" ends with N, "console" prints "window"
// when this wsl has a console window and "none" when not, anything else is a command the
// distribution lacks.
#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "appshell/base/wide_text.hpp"
#include "appshell/base/write_all.hpp"

namespace {

std::optional<std::wstring> env(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

void record(const std::vector<std::wstring>& args) {
  const auto file = env(L"LUMENSTART_WSL_RECORD");
  if (!file) return;
  nlohmann::json line = nlohmann::json::array();
  for (const auto& arg : args) line.push_back(appshell::from_wide(arg));
  const HANDLE h = CreateFileW(file->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  appshell::write_all(h,
                      line.dump() + "\n");  // one write, so that starts at the same time never mix
  CloseHandle(h);
}

// wsl.exe's own text, with CR LF line ends.
[[noreturn]] void say(std::wstring_view text, int code) {
  std::wstring crlf;
  for (const wchar_t c : text) {
    if (c == L'\n') crlf += L'\r';
    crlf += c;
  }
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    DWORD written = 0;
    WriteConsoleW(out, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr);
  } else if (env(L"WSL_UTF8") == L"1") {
    appshell::write_all(out, appshell::from_wide(crlf));
  } else {
    appshell::write_all(
        out, {reinterpret_cast<const char*>(crlf.data()), crlf.size() * sizeof(wchar_t)});
  }
  ExitProcess(static_cast<UINT>(code));
}

[[noreturn]] void invalid(const std::wstring& arg) {
  say(L"Invalid command line argument: " + arg +
          L"\nPlease use 'wsl.exe --help' to get a list of supported arguments.\n",
      -1);
}

struct Distro {
  std::wstring name;
  bool isDefault = false;
  bool running = false;
};

std::vector<Distro> distros() {
  std::vector<Distro> list;
  const std::wstring all = env(L"LUMENSTART_WSL_DISTROS").value_or(L"");
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find(L';', start);
    if (end == std::wstring::npos) end = all.size();
    Distro d{all.substr(start, end - start)};
    while (!d.name.empty() && (d.name.back() == L'*' || d.name.back() == L'+')) {
      (d.name.back() == L'*' ? d.isDefault : d.running) = true;
      d.name.pop_back();
    }
    if (!d.name.empty()) list.push_back(d);
    start = end + 1;
  }
  return list;
}

[[noreturn]] void list(const std::vector<std::wstring>& options) {
  bool runningOnly = false, quiet = false;
  for (const auto& o : options) {
    if (o == L"--running") {
      runningOnly = true;
    } else if (o == L"-q" || o == L"--quiet") {
      quiet = true;
    } else {
      invalid(o);
    }
  }
  const auto all = distros();
  if (all.empty()) {
    say(L"Windows Subsystem for Linux has no installed distributions.\n"
        L"You can resolve this by installing a distribution with the instructions below:\n\n"
        L"Use 'wsl.exe --list --online' to list available distributions\n"
        L"and 'wsl.exe --install <Distro>' to install.\n",
        -1);
  }
  std::wstring text;
  for (const auto& d : all) {
    if (runningOnly && !d.running) continue;
    text += d.name + (!quiet && d.isDefault ? L" (Default)" : L"") + L"\n";
  }
  if (quiet) say(text, 0);
  if (text.empty()) say(L"There are no running distributions.\n", 0);
  say(L"Windows Subsystem for Linux Distributions:\n" + text, 0);
}

// A command inside the distribution: its output is its own, UTF-8.
[[noreturn]] void run_inside(const std::vector<std::wstring>& command) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (command.empty()) {
    // A login shell on standard input: it ends at that input's end.
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
    ExitProcess(0);
  }
  if (command[0] == L"echo") {
    std::wstring line;
    for (std::size_t i = 1; i < command.size(); ++i) line += (i > 1 ? L" " : L"") + command[i];
    appshell::write_all(out, appshell::from_wide(line) + "\n");
    ExitProcess(0);
  }
  if (command.size() == 2 && command[0] == L"hostname" && command[1] == L"-I") {
    appshell::write_all(
        out, appshell::from_wide(env(L"LUMENSTART_WSL_ADDRESSES").value_or(L"")) + " \n");
    ExitProcess(0);
  }
  if (command.size() == 1 && command[0] == L"console") {
    appshell::write_all(out, GetConsoleWindow() ? "window" : "none");
    ExitProcess(0);
  }
  if (command.size() == 2 && command[0] == L"exit") ExitProcess(std::stoul(command[1]));
  appshell::write_all(GetStdHandle(STD_ERROR_HANDLE),
                      "-bash: " + appshell::from_wide(command[0]) + ": command not found\n");
  ExitProcess(127);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  record(args);
  if (args.empty()) run_inside({});
  const std::wstring& first = args[0];
  const std::vector<std::wstring> rest(args.begin() + 1, args.end());
  if (first == L"-l" || first == L"--list") list(rest);
  if (first == L"-e" || first == L"--exec") {
    if (rest.empty()) invalid(first);
    run_inside(rest);
  }
  if (first.starts_with(L"-")) invalid(first);
  run_inside(args);
}
