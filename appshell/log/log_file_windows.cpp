#include <windows.h>

#include <cstdint>
#include <optional>

#include "appshell/log/log.hpp"
#include "appshell/log/log_file.hpp"

namespace appshell::log {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error system_failure(std::string_view action, const std::filesystem::path& path) {
  return log_file_error(action, path, os_error_text(static_cast<int>(GetLastError())));
}

// The size of what is at `path` already, if anything. It is looked at through a handle for its
// attributes alone, which opens a folder, a pipe or a device as well without reading or
// writing it; only a disk file passes.
Result<std::optional<std::uint64_t>> existing_size(const std::filesystem::path& path) {
  const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
      return std::optional<std::uint64_t>();
    return system_failure("examine", path);
  }
  const LogFile existing(h);  // closes it
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) return not_a_regular_file(path);
  if (!GetFileInformationByHandle(h, &info)) return system_failure("examine", path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return not_a_regular_file(path);
  return std::optional((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

}  // namespace

LogFile::~LogFile() { CloseHandle(handle_); }

// The file is shared for reading, writing and deletion, so that others may read, copy or
// delete it while the program runs. Each write goes to the file's end, wherever others wrote.
// A name that is not a disk file is refused, as it would not keep the lines or could hold a
// write up.
Result<std::unique_ptr<LogFile>> LogFile::open(const std::filesystem::path& path) {
  const wchar_t* name = path.c_str();  // UTF-16 on Windows
  // Deleted only once nothing of ours holds it, or the name would stay taken until then.
  const auto size = existing_size(path);
  if (!size) return size.error();
  if (*size && **size > kMaxFileSize && !DeleteFileW(name)) return system_failure("delete", path);
  const HANDLE handle = CreateFileW(name, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return system_failure("open", path);
  auto file = std::make_unique<LogFile>(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) return not_a_regular_file(path);
  return file;
}

}  // namespace appshell::log
