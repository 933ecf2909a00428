#include "appshell/facilities/path_facility.hpp"

#include <cstdlib>

#include "appshell/core/paths.hpp"

namespace appshell {
namespace {

namespace fs = std::filesystem;

Result<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (!h || h[0] != '/') return make_error("unknown path");
  return fs::path(h);
}

// XDG user folders: the variable when it is set to an absolute folder, else the usual name
// under the home folder.
Result<fs::path> user_dir(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  auto h = home();
  if (!h) return h.error();
  return *h / fallback;
}

Result<fs::path> under(Result<fs::path> base, const std::string& leaf) {
  if (!base) return base.error();
  return *base / leaf;
}

}  // namespace

Result<fs::path> base_directory(BaseDirectory base, const std::string& identifier) {
  switch (base) {
    case BaseDirectory::Audio:
      return user_dir("XDG_MUSIC_DIR", "Music");
    case BaseDirectory::Cache:
      return paths::cache_dir();
    case BaseDirectory::Config:
      return paths::roaming_data_dir();
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return paths::local_data_dir();
    case BaseDirectory::Document:
      return user_dir("XDG_DOCUMENTS_DIR", "Documents");
    case BaseDirectory::Download:
      return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
    case BaseDirectory::Picture:
      return user_dir("XDG_PICTURES_DIR", "Pictures");
    case BaseDirectory::Public:
      return user_dir("XDG_PUBLICSHARE_DIR", "Public");
    case BaseDirectory::Video:
      return user_dir("XDG_VIDEOS_DIR", "Videos");
    case BaseDirectory::Resource:
      return paths::resource_dir();
    case BaseDirectory::Temp:
      return paths::temp_dir();
    case BaseDirectory::AppConfig:
    case BaseDirectory::AppData:
      return under(paths::roaming_data_dir(), identifier);
    case BaseDirectory::AppLocalData:
      return under(paths::local_data_dir(), identifier);
    case BaseDirectory::AppCache:
      return under(paths::cache_dir(), identifier);
    case BaseDirectory::AppLog:
      return under(under(paths::local_data_dir(), identifier), "logs");
    case BaseDirectory::Desktop:
      return user_dir("XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::Executable:
      return user_dir("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font:
      return under(paths::local_data_dir(), "fonts");
    case BaseDirectory::Home:
      return home();
    case BaseDirectory::Runtime:
      if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && v[0] == '/') return fs::path(v);
      return make_error("unknown path");
    case BaseDirectory::Template:
      return user_dir("XDG_TEMPLATES_DIR", "Templates");
  }
  return make_error("unknown path");
}

namespace {

Result<Json> resolve_directory(App& app, const FacilityCall& call) {
  const CallArgs args = call.args();
  auto directory = args.required("directory");
  if (!directory) return directory.error();
  const Json& number = **directory;
  if (!number.is_number_unsigned() || number.get<std::uint64_t>() < 1 ||
      number.get<std::uint64_t>() > static_cast<std::uint64_t>(BaseDirectory::Template)) {
    return args.invalid("directory", "unknown base directory");
  }
  auto base = base_directory(static_cast<BaseDirectory>(number.get<std::uint16_t>()),
                             app.context().config.identifier);
  if (!base) return base.error();
  fs::path result = *base;
  if (const Json* rel = args.optional("path"); rel && rel->is_string()) {
    result /= fs::path(rel->get<std::string>()).relative_path();
  }
  return Json(result.lexically_normal().string());
}

}  // namespace

PathFacility::PathFacility() : Facility({{"resolve_directory", AnswerNow(resolve_directory)}}) {}

}  // namespace appshell
