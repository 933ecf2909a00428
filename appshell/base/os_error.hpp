#pragma once
// The system's own error texts and kinds. The code is errno on POSIX and a Win32 error code
// (GetLastError) on Windows; each platform has its source file beside the other.
#include <string>

namespace appshell {

enum class OsErrorKind { NotFound, PermissionDenied, Uncategorized };

// The system's message for `code`, on one line (Windows' messages end with a line break).
std::string os_error_message(int code);

OsErrorKind os_error_kind(int code);

// A system error as the program reports it: "{message} (os error {code})".
inline std::string os_error_text(int code) {
  return os_error_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace appshell
