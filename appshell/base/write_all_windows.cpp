#include <windows.h>

#include <algorithm>

#include "appshell/base/write_all.hpp"

namespace appshell {

FileHandle standard_output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }
FileHandle standard_error_handle() { return GetStdHandle(STD_ERROR_HANDLE); }

void open_missing_standard_streams() {}

bool is_open_handle(FileHandle handle) {
  DWORD flags = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetHandleInformation(handle, &flags) != 0;
}

bool is_bad_handle_error(int code) { return code == ERROR_INVALID_HANDLE; }

int write_all(FileHandle to, std::string_view data) {
  while (!data.empty()) {
    // One call writes at most what a DWORD counts.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(to, data.data(), size, &written, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    data.remove_prefix(written);
  }
  return 0;
}

// Windows raises no signal for a pipe without reader: the write fails.
int write_all_no_sigpipe(FileHandle to, std::string_view data) { return write_all(to, data); }

}  // namespace appshell
