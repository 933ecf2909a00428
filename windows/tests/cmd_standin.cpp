// A stand-in for the programs the page reaches through the command interpreter where wine's own
// fall short: built as findstr.exe and taskkill.exe into a folder first on PATH. Each start
// appends {"program": its own name, "args": [...]} to the file LUMENSTART_CMD_RECORD names, one
// JSON object a line. As findstr it also passes on the lines of its standard input that hold its
// last argument, compared without regard to case (what "/ri REG_DWORD" asks for here).
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "appshell/base/wide_text.hpp"
#include "appshell/base/write_all.hpp"

namespace {

std::wstring env(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring self = appshell::executable_path();
  std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
  name = name.substr(0, name.find_last_of(L'.'));
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(appshell::from_wide(argv[i]));
  const std::wstring file = env(L"LUMENSTART_CMD_RECORD");
  const HANDLE record =
      CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record != INVALID_HANDLE_VALUE) {
    appshell::write_all(
        record,
        nlohmann::json{{"program", appshell::from_wide(name)}, {"args", args}}.dump() + "\n");
    CloseHandle(record);
  }
  if (lower(appshell::from_wide(name)) != "findstr" || argc < 2) return 0;
  std::string input;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    input.append(buffer, n);
  }
  const std::string pattern = lower(appshell::from_wide(argv[argc - 1]));
  bool found = false;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    end = end == std::string::npos ? input.size() : end + 1;
    const std::string line = input.substr(start, end - start);
    if (lower(line).find(pattern) != std::string::npos) {
      appshell::write_all(GetStdHandle(STD_OUTPUT_HANDLE), line);
      found = true;
    }
    start = end;
  }
  return found ? 0 : 1;
}
