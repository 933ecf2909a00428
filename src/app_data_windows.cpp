#include <windows.h>

#include "src/app_data.hpp"

namespace lumenstart {
namespace {

appshell::Error last_error() {
  return appshell::make_error(appshell::os_error_text(static_cast<int>(GetLastError())));
}

}  // namespace

appshell::Result<void> make_folder_unless_present(const std::filesystem::path& folder) {
  if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  if (const DWORD code = GetLastError();
      code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
    return last_error();
  // A folder made by someone else since the look above fails here with ERROR_ALREADY_EXISTS,
  // and that failure is reported like any other.
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return last_error();
  return {};
}

}  // namespace lumenstart
