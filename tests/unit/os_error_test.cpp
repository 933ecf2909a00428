// System error texts and kinds, in each platform's own codes.
#include "appshell/base/os_error.hpp"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#endif

namespace {

using appshell::OsErrorKind;

// Pairs a platform error code with the kind that os_error_kind must give it; each platform's table
// below feeds KindsFollowTheCode.
struct KindCase {
  int code;
  OsErrorKind kind;
};

#ifdef _WIN32

// Drive and network-path failures count as NotFound too, while codes such as already-exists and
// invalid-parameter fall to Uncategorized.
const KindCase kKinds[] = {
    {ERROR_FILE_NOT_FOUND, OsErrorKind::NotFound},
    {ERROR_PATH_NOT_FOUND, OsErrorKind::NotFound},
    {ERROR_INVALID_DRIVE, OsErrorKind::NotFound},
    {ERROR_BAD_NETPATH, OsErrorKind::NotFound},
    {ERROR_BAD_NET_NAME, OsErrorKind::NotFound},
    {ERROR_ACCESS_DENIED, OsErrorKind::PermissionDenied},
    {ERROR_ALREADY_EXISTS, OsErrorKind::Uncategorized},
    {ERROR_INVALID_PARAMETER, OsErrorKind::Uncategorized},
};

// The system's text as FormatMessageW gives it, up to its line break. Wine's texts are not
// Windows', so the expectation is read at run time.
std::wstring system_text(DWORD code) {
  wchar_t buffer[512];
  // FormatMessageW returns the count of characters written, 0 when it has no text, so the string
  // below is then empty and the ASSERT in the test stops there.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, 512, nullptr);
  std::wstring text(buffer, n);
  // System texts end in a line break, and the message under test is compared against this trimmed
  // form.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return text;
}

std::wstring widen(const std::string& utf8) {
  // One wide unit per UTF-8 byte is enough room, since no UTF-8 sequence yields more UTF-16 units
  // than it has bytes.
  std::wstring out(utf8.size(), L'\0');
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          out.data(), static_cast<int>(out.size()));
  // On invalid UTF-8, n is 0, so the result is empty and the comparison fails rather than matching
  // garbage.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

TEST(OsError, MessagesAreTheSystemsTextsInUtf8OnOneLine) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER}) {
    SCOPED_TRACE(code);
    const std::string message = appshell::os_error_message(static_cast<int>(code));
    ASSERT_FALSE(system_text(code).empty());
    EXPECT_EQ(widen(message), system_text(code));
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
    // The text is the message plus " (os error N)", with N in decimal.
    EXPECT_EQ(appshell::os_error_text(static_cast<int>(code)),
              message + " (os error " + std::to_string(code) + ")");
  }
}

TEST(OsError, ACodeWithoutASystemTextStillNamesTheCode) {
  // 0x2000FFFF is 536870912 + 65535 = 536936447; with no system text, the fallback names the code
  // twice.
  EXPECT_EQ(appshell::os_error_text(0x2000FFFF), "Unknown error 536936447 (os error 536936447)");
}

#else

// ENOTDIR also counts as NotFound and EPERM as PermissionDenied.
const KindCase kKinds[] = {
    {ENOENT, OsErrorKind::NotFound},         {ENOTDIR, OsErrorKind::NotFound},
    {EACCES, OsErrorKind::PermissionDenied}, {EPERM, OsErrorKind::PermissionDenied},
    {EEXIST, OsErrorKind::Uncategorized},    {EINVAL, OsErrorKind::Uncategorized},
};

TEST(OsError, TextsAreTheSystemsMessagesWithTheCode) {
  EXPECT_EQ(appshell::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(appshell::os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(appshell::os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

#endif

TEST(OsError, KindsFollowTheCode) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(appshell::os_error_kind(c.code), c.kind);
  }
}

}  // namespace
