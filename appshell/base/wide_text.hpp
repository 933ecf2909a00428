#pragma once
// The program's text is UTF-8; the Windows system's is UTF-16. These convert between the two
// (Windows build only). Ill-formed input becomes U+FFFD rather than failing.
#include <string>
#include <string_view>

namespace appshell {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

}  // namespace appshell
