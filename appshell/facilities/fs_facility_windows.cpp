#include <windows.h>

#include "appshell/facilities/fs_facility.hpp"
#include "appshell/process/process.hpp"

namespace appshell {
namespace {

FileRead failed(FileRead::Outcome outcome) {
  return {outcome, static_cast<int>(GetLastError()), {}};
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path, std::uintmax_t limit) {
  using Outcome = FileRead::Outcome;
  // Others may go on writing, renaming or deleting the file while it is read. A folder opens
  // too (backup semantics), so that it is refused as what it is rather than as access denied.
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return failed(Outcome::OpenFailed);
  const process::Handle file(raw);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return {Outcome::NotRegular, 0, {}};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return failed(Outcome::OpenFailed);
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return {Outcome::NotRegular, 0, {}};
  }
  const std::uintmax_t size = (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > limit) return {Outcome::TooLarge, 0, {}};
  FileRead read;
  read.bytes.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      return failed(Outcome::ReadFailed);
    }
    if (n == 0) return read;
    // The file may have grown since it was looked at.
    if (read.bytes.size() + n > limit) return {Outcome::TooLarge, 0, {}};
    read.bytes.append(buffer, n);
  }
}

bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The system's own comparison of names (and "/" and "\" as one separator, which path's
  // comparison knows).
  return a == b || CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::filesystem::path long_spelling(const std::filesystem::path& path) {
  // The longest part that exists, in its long form, then the rest as it was given.
  std::filesystem::path head = path, tail;
  while (head.has_relative_path()) {
    const DWORD size = GetLongPathNameW(head.c_str(), nullptr, 0);
    if (size > 0) {
      std::wstring spelled(size, L'\0');
      const DWORD length = GetLongPathNameW(head.c_str(), spelled.data(), size);
      if (length > 0 && length < size) {
        spelled.resize(length);
        return tail.empty() ? std::filesystem::path(spelled) : spelled / tail;
      }
    }
    tail = tail.empty() ? head.filename() : head.filename() / tail;
    head = head.parent_path();
  }
  return path;
}

std::string fs_error_text(const std::error_code& ec) {
  // The mingw runtime reports most failures as errno values, which have no Win32 code: their
  // text alone, rather than a number that would name another error.
  if (ec.category() == std::system_category()) return os_error_text(ec.value());
  return ec.message();
}

}  // namespace appshell
