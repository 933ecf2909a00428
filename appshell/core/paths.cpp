/*
 * Resolves the per-user data, config and cache folders from XDG variables with HOME as the
 * fallback, the executable's folder from /proc/self/exe, and the temporary folder from TMPDIR.
 */
#include "appshell/core/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace appshell::paths {
namespace {

// An XDG variable counts only when it holds an absolute folder; otherwise the folder under
// HOME stands in for it.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* under_home) {
  // A relative value is ignored: XDG_DATA_HOME=data with HOME=/home/u gives /home/u/.local/share.
  if (const char* value = std::getenv(variable); value != nullptr) {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr) {
    std::filesystem::path path(home);
    if (path.is_absolute()) return path / under_home;
  }
  return make_error("unknown path");
}

}  // namespace

Result<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Result<std::filesystem::path> resource_dir() {
  std::error_code ec;
  // The error-code overload turns a missing or unreadable /proc link into "unknown path" instead
  // of an exception.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return make_error("unknown path");
  return exe.parent_path();
}

std::filesystem::path temp_dir() {
  // An empty TMPDIR counts as unset; a set one is returned as it stands.
  if (const char* value = std::getenv("TMPDIR"); value != nullptr && *value != '\0') return value;
  return "/tmp";
}

}  // namespace appshell::paths
