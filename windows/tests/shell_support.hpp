#pragma once
// What the shell facility's Windows suite and its programs share: the table of what they may
// call, and the small file and text helpers.
#include <windows.h>

#include <optional>
#include <string>

#include "appshell/base/wide_text.hpp"
#include "appshell/core/acl.hpp"
#include "tests/unit/fake_app.hpp"

namespace wintest {

// From the window "main": spawn with scope 1 and execute with scope 2, both naming
// "exec-child" (the program shell_child, any arguments), and kill and open.

inline appshell::CapabilityTable shell_table() {
  appshell::CapabilityTable table;
  const auto grant = testsupport::main_window_grant;
  table.allowedCommands["plugin:shell|spawn"] = {grant(1)};
  table.allowedCommands["plugin:shell|execute"] = {grant(2)};
  table.allowedCommands["plugin:shell|kill"] = {grant(std::nullopt)};
  table.allowedCommands["plugin:shell|open"] = {grant(std::nullopt)};
  appshell::ScopeLists programs;
  programs.allow.push_back({{"args", true}, {"cmd", "shell_child"}, {"name", "exec-child"}});
  table.commandScopes[1] = programs;
  table.commandScopes[2] = programs;
  return table;
}

// The folder that holds the running program.
inline std::wstring own_folder() {
  const std::wstring self = appshell::executable_path();
  return self.substr(0, self.find_last_of(L"\\/"));
}

// Writes `text` to `file` whole or not at all, so that a reader that waits for the file to
// appear never reads half of it.
inline void write_file_whole(const std::wstring& file, const std::string& text) {
  const std::wstring part = file + L".part";
  const HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace wintest
