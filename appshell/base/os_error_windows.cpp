/*
 * Gets the system's text for a Win32 error code as one line of UTF-8, and sorts codes into the
 * program's error kinds. The message arrives as system-allocated UTF-16 and is converted through
 * to_utf8.
 */
#include <windows.h>

#include <memory>
#include <string>

#include "appshell/base/os_error.hpp"

namespace appshell {

namespace {

// Two calls: the first, without a buffer, answers the UTF-8 size; the second fills a string of
// exactly that size. A size of 0 or less gives an empty text.
std::string to_utf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

struct LocalFreeDeleter {
  void operator()(wchar_t* p) const { LocalFree(p); }
};

}  // namespace

std::string os_error_message(int code) {
  wchar_t* raw = nullptr;  // the system allocates the text
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  // The unique_ptr hands the system-allocated buffer to LocalFree on every return path.
  const std::unique_ptr<wchar_t, LocalFreeDeleter> text(raw);
  std::string message = length > 0 ? to_utf8(text.get(), static_cast<int>(length)) : "";
  // System messages end with a line break (and sometimes a space before it).
  message.erase(message.find_last_not_of(" \t\r\n") + 1);
  if (message.empty()) message = "Unknown error " + std::to_string(code);
  return message;
}

OsErrorKind os_error_kind(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return OsErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
      return OsErrorKind::PermissionDenied;
    default:
      return OsErrorKind::Uncategorized;
  }
}

}  // namespace appshell
