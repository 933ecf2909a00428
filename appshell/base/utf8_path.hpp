#pragma once
// Paths cross the program as UTF-8 text. Built from or shown as a narrow string, a path would
// be read in the ANSI code page on Windows.
#include <filesystem>
#include <string>
#include <string_view>

namespace appshell {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace appshell
