/*
 * Maps the facility's base-folder numbers to folders and answers the page's resolve_directory
 * call. base_directory picks a system folder through paths, and for the App kinds appends the
 * product identifier with under, which passes an earlier error on unchanged. resolve_directory
 * checks the number, resolves the base, appends an optional relative path and returns the
 * lexically normalized result as UTF-8 text.
 */
#include "appshell/facilities/path_facility.hpp"

#include "appshell/base/utf8_path.hpp"
#include "appshell/core/paths.hpp"

namespace appshell {
namespace {

namespace fs = std::filesystem;
using paths::UserFolder;

// Takes the base as a Result so calls can nest: for AppLog a failed local data folder reaches the
// outer call as an error and is returned again there.
Result<fs::path> under(Result<fs::path> base, const std::string& leaf) {
  if (!base) return base.error();
  return *base / path_from_utf8(leaf);
}

}  // namespace

Result<fs::path> base_directory(BaseDirectory base, const std::string& identifier) {
  switch (base) {
    case BaseDirectory::Audio:
      return paths::user_dir(UserFolder::Audio);
    case BaseDirectory::Cache:
      return paths::cache_dir();
    case BaseDirectory::Config:
      return paths::roaming_data_dir();
    // Data and LocalData share the local data folder, as AppConfig and AppData share the roaming
    // one.
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return paths::local_data_dir();
    case BaseDirectory::Document:
      return paths::user_dir(UserFolder::Document);
    case BaseDirectory::Download:
      return paths::user_dir(UserFolder::Download);
    case BaseDirectory::Picture:
      return paths::user_dir(UserFolder::Picture);
    case BaseDirectory::Public:
      return paths::user_dir(UserFolder::Public);
    case BaseDirectory::Video:
      return paths::user_dir(UserFolder::Video);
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
      // For identifier "com.example.app" this gives <local data>/com.example.app/logs.
      return under(under(paths::local_data_dir(), identifier), "logs");
    case BaseDirectory::Desktop:
      return paths::user_dir(UserFolder::Desktop);
    case BaseDirectory::Executable:
      return paths::user_dir(UserFolder::Executable);
    case BaseDirectory::Font:
      return paths::user_dir(UserFolder::Font);
    case BaseDirectory::Home:
      return paths::user_dir(UserFolder::Home);
    case BaseDirectory::Runtime:
      return paths::user_dir(UserFolder::Runtime);
    case BaseDirectory::Template:
      return paths::user_dir(UserFolder::Template);
  }
  // Reached only for a value outside the enumerators, which resolve_directory's range check keeps
  // out.
  return make_error("unknown path");
}

namespace {

Result<Json> resolve_directory(App& app, const FacilityCall& call) {
  const CallArgs args = call.args();
  auto directory = args.required("directory");
  if (!directory) return directory.error();
  const Json& number = **directory;
  // Accepts only unsigned integers from 1 (Audio) to 23 (Template); 0, negatives, fractions and
  // larger numbers are refused before the cast.
  if (!number.is_number_unsigned() || number.get<std::uint64_t>() < 1 ||
      number.get<std::uint64_t>() > static_cast<std::uint64_t>(BaseDirectory::Template)) {
    return args.invalid("directory", "unknown base directory");
  }
  auto base = base_directory(static_cast<BaseDirectory>(number.get<std::uint16_t>()),
                             app.context().config.identifier);
  if (!base) return base.error();
  fs::path result = *base;
  if (const Json* rel = args.optional("path"); rel && rel->is_string()) {
    // relative_path strips any root, so "/etc" is appended as "etc"; a path that is not a string
    // is ignored.
    result /= path_from_utf8(rel->get<std::string>()).relative_path();
  }
  return Json(path_to_utf8(result.lexically_normal()));
}

}  // namespace

PathFacility::PathFacility() : Facility({{"resolve_directory", AnswerNow(resolve_directory)}}) {}

}  // namespace appshell
