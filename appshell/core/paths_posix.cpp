#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "appshell/core/paths.hpp"

namespace appshell::paths {
namespace {

namespace fs = std::filesystem;

// An XDG variable counts only when it holds an absolute folder; otherwise the folder under
// HOME stands in for it.
Result<fs::path> xdg_dir(const char* variable, const char* under_home) {
  if (const char* value = std::getenv(variable); value != nullptr) {
    fs::path path(value);
    if (path.is_absolute()) return path;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr) {
    fs::path path(home);
    if (path.is_absolute()) return path / under_home;
  }
  return make_error("unknown path");
}

Result<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (!h || h[0] != '/') return make_error("unknown path");
  return fs::path(h);
}

// XDG user folders: the variable when it is set to an absolute folder, else the usual name
// under the home folder.
Result<fs::path> under_home(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  auto h = home();
  if (!h) return h.error();
  return *h / fallback;
}

}  // namespace

Result<fs::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

void make_roaming_data_dir() {
  auto roaming = roaming_data_dir();
  struct stat info {};
  if (!roaming || ::stat(roaming->c_str(), &info) == 0) return;
  // Level by level from the root, so that every level made is the owner's alone; mkdir on one
  // that exists fails harmlessly.
  fs::path level;
  for (const auto& part : *roaming) {
    level /= part;
    ::mkdir(level.c_str(), 0700);
  }
}

Result<fs::path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Result<fs::path> resource_dir() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return make_error("unknown path");
  return exe.parent_path();
}

Result<fs::path> temp_dir() {
  if (const char* value = std::getenv("TMPDIR"); value != nullptr && *value != '\0') {
    return fs::path(value);
  }
  return fs::path("/tmp");
}

Result<fs::path> user_dir(UserFolder folder) {
  switch (folder) {
    case UserFolder::Audio:
      return under_home("XDG_MUSIC_DIR", "Music");
    case UserFolder::Desktop:
      return under_home("XDG_DESKTOP_DIR", "Desktop");
    case UserFolder::Document:
      return under_home("XDG_DOCUMENTS_DIR", "Documents");
    case UserFolder::Download:
      return under_home("XDG_DOWNLOAD_DIR", "Downloads");
    case UserFolder::Executable:
      return under_home("XDG_BIN_HOME", ".local/bin");
    case UserFolder::Font: {
      auto data = local_data_dir();
      if (!data) return data.error();
      return *data / "fonts";
    }
    case UserFolder::Home:
      return home();
    case UserFolder::Picture:
      return under_home("XDG_PICTURES_DIR", "Pictures");
    case UserFolder::Public:
      return under_home("XDG_PUBLICSHARE_DIR", "Public");
    case UserFolder::Runtime:
      if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && v[0] == '/') return fs::path(v);
      return make_error("unknown path");
    case UserFolder::Template:
      return under_home("XDG_TEMPLATES_DIR", "Templates");
    case UserFolder::Video:
      return under_home("XDG_VIDEOS_DIR", "Videos");
  }
  return make_error("unknown path");
}

}  // namespace appshell::paths
