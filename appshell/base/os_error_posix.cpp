#include <errno.h>
#include <string.h>

#include "appshell/base/os_error.hpp"

namespace appshell {

std::string os_error_message(int code) {
  char buffer[256];
  // The GNU form returns the text, which may or may not be in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text;
}

OsErrorKind os_error_kind(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return OsErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return OsErrorKind::PermissionDenied;
    default:
      return OsErrorKind::Uncategorized;
  }
}

}  // namespace appshell
