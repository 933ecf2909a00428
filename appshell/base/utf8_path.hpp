#pragma once
// Paths cross the program as UTF-8 text. Built from or shown as a narrow string, a path would
// be read in the ANSI code page on Windows.
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "appshell/base/wide_text.hpp"
#endif

namespace appshell {

inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(to_wide(text));
#else
  return std::filesystem::path(text);
#endif
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return from_wide(path.native());
#else
  return path.native();
#endif
}

}  // namespace appshell
