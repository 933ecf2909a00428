#pragma once
// The program's text is UTF-8; the Windows system's is UTF-16. These convert between the two
// (Windows build only). Ill-formed input becomes U+FFFD rather than failing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace appshell {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

// A text the system writes into a buffer: `fill(buffer, size)` answers the length written, or
// the size it needs when the buffer is too small, or 0 on failure (then the text is empty).
template <class Fill>
std::wstring system_text(Fill fill) {
  std::wstring buffer(260, L'\0');  // MAX_PATH
  for (;;) {
    const std::uint32_t n = fill(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(std::max<std::size_t>(n, buffer.size() * 2));
  }
}

// This program's own path.
std::wstring executable_path();

}  // namespace appshell
