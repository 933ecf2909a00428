#include "appshell/facilities/fs_facility.hpp"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "appshell/facilities/path_facility.hpp"

namespace appshell {
namespace {

namespace fs = std::filesystem;

const std::map<std::string_view, BaseDirectory>& variables() {
  static const std::map<std::string_view, BaseDirectory> table = {
      {"$RESOURCE", BaseDirectory::Resource}, {"$APPCONFIG", BaseDirectory::AppConfig},
      {"$APPDATA", BaseDirectory::AppData},   {"$APPLOCALDATA", BaseDirectory::AppLocalData},
      {"$APPCACHE", BaseDirectory::AppCache}, {"$APPLOG", BaseDirectory::AppLog},
      {"$TEMP", BaseDirectory::Temp},         {"$HOME", BaseDirectory::Home},
  };
  return table;
}

bool pattern_allows(std::string_view pattern, const fs::path& path, const std::string& identifier) {
  auto slash = pattern.find('/');
  auto base = variables().find(pattern.substr(0, slash));
  if (base == variables().end()) return false;
  auto folder = base_directory(base->second, identifier);
  if (!folder) return false;
  fs::path root = folder->lexically_normal();
  std::string_view rest = slash == std::string_view::npos ? "" : pattern.substr(slash);
  fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  if (rest.empty()) return relative == ".";
  if (rest == "/**") return true;
  if (rest == "/*") return relative != "." && std::distance(relative.begin(), relative.end()) == 1;
  return false;
}

bool matches_any(const std::vector<Json>& entries, const fs::path& path,
                 const std::string& identifier) {
  for (const auto& entry : entries) {
    if (entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
        pattern_allows(entry["path"].get<std::string>(), path, identifier))
      return true;
  }
  return false;
}

}  // namespace

bool fs_scope_allows(const std::vector<const ScopeLists*>& scopes, const fs::path& path,
                     const std::string& identifier) {
  bool allowed = false;
  for (const ScopeLists* scope : scopes) {
    if (!scope) continue;
    if (matches_any(scope->deny, path, identifier)) return false;  // deny wins
    allowed = allowed || matches_any(scope->allow, path, identifier);
  }
  return allowed;
}

bool FsFacility::handle(App& app, FacilityCall& call) {
  static const std::set<std::string_view> kCommands = {"exists", "read_text_file", "read_file",
                                                       "read_dir", "stat"};
  if (!kCommands.contains(call.command)) return false;
  auto arg = facility_arg(call, "path");
  if (!arg || !arg->is_string()) {
    call.reply.reject(invalid_args_text(call.command, "path", "expected a text"));
    return true;
  }
  const auto& identifier = app.context().config.identifier;
  fs::path path = fs::path(arg->get<std::string>());
  if (auto base = facility_arg(call, "options");
      base && base->is_object() && (*base)["baseDir"].is_number_unsigned()) {
    auto folder = base_directory(
        static_cast<BaseDirectory>((*base)["baseDir"].get<std::uint16_t>()), identifier);
    if (!folder) {
      call.reply.reject(folder.error().message);
      return true;
    }
    path = *folder / path;
  }
  path = path.lexically_normal();
  std::vector<const ScopeLists*> scopes;
  if (const auto* access = app.context().accessChecker.get()) {
    auto resolved = access->scopes(call.grants, "fs");
    scopes = resolved.command;
    scopes.push_back(resolved.global);
  }
  if (!path.is_absolute() || !fs_scope_allows(scopes, path, identifier)) {
    call.reply.reject("forbidden path: " + path.string());
    return true;
  }
  std::error_code ec;
  if (call.command == "exists") {
    call.reply.resolve(fs::exists(path, ec));
  } else if (call.command == "stat") {
    auto status = fs::status(path, ec);
    if (ec) return call.reply.reject(ec.message()), true;
    call.reply.resolve({{"isFile", fs::is_regular_file(status)},
                        {"isDirectory", fs::is_directory(status)},
                        {"size", fs::is_regular_file(status) ? fs::file_size(path, ec) : 0}});
  } else if (call.command == "read_dir") {
    Json entries = Json::array();
    for (const auto& e : fs::directory_iterator(path, ec))
      entries.push_back({{"name", e.path().filename().string()},
                         {"isDirectory", e.is_directory()},
                         {"isFile", e.is_regular_file()}});
    if (ec) return call.reply.reject(ec.message()), true;
    call.reply.resolve(std::move(entries));
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return call.reply.reject("failed to open file at path: " + path.string()), true;
    std::ostringstream content;
    content << in.rdbuf();
    std::string bytes = content.str();
    if (call.command == "read_text_file")
      call.reply.resolve(bytes);
    else
      call.reply.resolve(Json(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
  return true;
}

}  // namespace appshell
