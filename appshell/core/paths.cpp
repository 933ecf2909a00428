#include "appshell/core/paths.hpp"

#include <cstdlib>

namespace appshell::paths {
namespace {

namespace fs = std::filesystem;

// An XDG variable counts only when it holds an absolute folder; else $HOME/<fallback>.
Result<fs::path> xdg(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / fallback;
  return make_error("unknown path");
}

}  // namespace

Result<fs::path> local_data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }
Result<fs::path> roaming_data_dir() { return xdg("XDG_CONFIG_HOME", ".config"); }
Result<fs::path> cache_dir() { return xdg("XDG_CACHE_HOME", ".cache"); }

Result<fs::path> resource_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(ec.message());
  return exe.parent_path();
}

fs::path temp_dir() {
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') return t;
  return "/tmp";
}

}  // namespace appshell::paths
