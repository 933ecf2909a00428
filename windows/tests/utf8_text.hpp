#pragma once
// UTF-16 to UTF-8, for the Windows test programs.
#include <filesystem>
#include <string>
#include <string_view>

inline std::string utf8(std::wstring_view text) {
  const std::u8string converted = std::filesystem::path(text).u8string();
  return std::string(converted.begin(), converted.end());
}
