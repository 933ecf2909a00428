// Standard output for the page commands while the cross build has no log of its own: the same
// whole writes under one lock, to the process's standard output handle. A host without one
// drops the text.
#include <windows.h>

#include <mutex>

#include "appshell/log/log.hpp"

namespace appshell::log {

int write_standard_output(std::string_view text, int) {
  static std::mutex lock;
  std::lock_guard held(lock);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    text.remove_prefix(written);
  }
  return 0;
}

}  // namespace appshell::log
