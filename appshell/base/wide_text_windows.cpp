/*
 * Converts between UTF-8 and UTF-16 with the size-then-fill call pair, and reads this program's
 * path through system_text.
 */
#include <windows.h>

#include "appshell/base/wide_text.hpp"

namespace appshell {

std::wstring to_wide(std::string_view utf8) {
  // An empty input needs no system call.
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), size);
  return out;
}

std::string from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring executable_path() {
  // The name is cut, not failed, when the buffer is too small: ask for a larger one then.
  return system_text([](wchar_t* buffer, std::uint32_t size) -> std::uint32_t {
    const DWORD n = GetModuleFileNameW(nullptr, buffer, size);
    // A cut name comes back as exactly `size`; answering size + 1 makes system_text grow the
    // buffer and retry. For example, a name longer than 260 characters answers 261, and the buffer
    // grows to max(261, 520) = 520.
    return n == size ? size + 1 : n;
  });
}

}  // namespace appshell
