/*
 * Serves the page's read-only file commands behind a scope check. On the main thread, each handler
 * takes the path argument, joins it to an optional base folder, gathers the fs scopes granted to
 * the call and posts a job to the worker pool. On the worker, fs_scope_resolve follows the path
 * through links and "..", then matches the resolved place against every deny and allow pattern.
 * Only a path that passes reaches the command, which answers with JSON or with a failure text
 * naming the path.
 */
#include "appshell/facilities/fs_facility.hpp"

#include <algorithm>
#include <map>

#include "appshell/base/utf8_path.hpp"
#include "appshell/core/paths.hpp"
#include "appshell/facilities/path_facility.hpp"
#include "appshell/runtime/worker_pool.hpp"

namespace appshell {
namespace {

namespace fs = std::filesystem;

// The base-folder variables a pattern may begin with. A pattern whose first component is not one
// of these keys, spelled exactly, allows nothing.
const std::map<std::string_view, BaseDirectory>& variables() {
  static const std::map<std::string_view, BaseDirectory> table = {
      {"$RESOURCE", BaseDirectory::Resource}, {"$APPCONFIG", BaseDirectory::AppConfig},
      {"$APPDATA", BaseDirectory::AppData},   {"$APPLOCALDATA", BaseDirectory::AppLocalData},
      {"$APPCACHE", BaseDirectory::AppCache}, {"$APPLOG", BaseDirectory::AppLog},
      {"$TEMP", BaseDirectory::Temp},         {"$HOME", BaseDirectory::Home},
  };
  return table;
}

// Where `path` lies seen from `folder`, both absolute and resolved: "." for the folder itself,
// the components below it, or nothing when it lies elsewhere. lexically_relative, with the
// components compared as the platform compares names.
fs::path relative_to(const fs::path& path, const fs::path& folder) {
  // Walks both paths together until a component differs. `rest` is where the folder stops
  // matching. Example: /a/b/c against /a/b leaves `below` at c and `rest` at the folder's end,
  // giving c.
  auto [below, rest] =
      std::mismatch(path.begin(), path.end(), folder.begin(), folder.end(), same_path_component);
  // Only a trailing separator may be left of the folder.
  if (std::any_of(rest, folder.end(), [](const fs::path& p) { return !p.empty(); })) return {};
  // An empty last component comes from a trailing separator, so /a/b/ against /a/b counts as the
  // folder itself.
  if (below == path.end() || below->empty()) return ".";
  fs::path relative;
  for (; below != path.end(); ++below) relative /= *below;
  return relative;
}

// A pattern names a path below a base folder, the folder itself or one inside it, optionally
// ending in "/*" (its direct children) or "/**" (everything below it). `path` is resolved, so
// the named folder is resolved too: one reached through a symbolic link still holds what lies
// below it.
bool pattern_allows(std::string_view pattern, const fs::path& path, const std::string& identifier) {
  // Everything before the first slash picks the base folder. A bare variable with no slash names
  // that folder itself.
  auto slash = pattern.find('/');
  auto base = variables().find(pattern.substr(0, slash));
  if (base == variables().end()) return false;
  auto folder = base_directory(base->second, identifier);
  if (!folder) return false;
  std::string_view rest = slash == std::string_view::npos ? "" : pattern.substr(slash + 1);
  enum class Reach { Itself, Children, Below } reach = Reach::Itself;
  if (rest == "**" || rest.ends_with("/**")) {
    reach = Reach::Below;
    rest.remove_suffix(std::min<std::size_t>(rest.size(), 3));
  } else if (rest == "*" || rest.ends_with("/*")) {
    reach = Reach::Children;
    rest.remove_suffix(std::min<std::size_t>(rest.size(), 2));
  }
  std::error_code ec;
  // The named folder is resolved the same way as `path`, so both are compared in one resolved
  // form. Any error in resolving refuses the pattern.
  const fs::path named = long_spelling(
      fs::weakly_canonical(rest.empty() ? *folder : *folder / path_from_utf8(rest), ec));
  if (ec) return false;
  const fs::path relative = relative_to(path, named);
  // An empty result means the path lies outside the named folder.
  if (relative.empty()) return false;
  switch (reach) {
    case Reach::Itself:
      return relative == ".";
    case Reach::Children:
      return relative != "." && std::distance(relative.begin(), relative.end()) == 1;
    case Reach::Below:
      return true;
  }
  return false;
}

bool matches_any(const std::vector<Json>& entries, const fs::path& path,
                 const std::string& identifier) {
  for (const auto& entry : entries) {
    // Entries that are not objects holding a text "path" are passed over rather than treated as
    // errors.
    if (entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
        pattern_allows(entry["path"].get<std::string>(), path, identifier))
      return true;
  }
  return false;
}

bool scope_allows(const std::vector<const ScopeLists*>& scopes, const fs::path& path,
                  const std::string& identifier) {
  bool allowed = false;
  for (const ScopeLists* scope : scopes) {
    // A null scope list adds nothing.
    if (!scope) continue;
    if (matches_any(scope->deny, path, identifier)) return false;  // deny wins
    // An allow match in any scope is enough, but the loop goes on checking the deny lists of later
    // scopes. With no scopes, or none allowing, the path is refused.
    allowed = allowed || matches_any(scope->allow, path, identifier);
  }
  return allowed;
}

CommandReply failure(std::string_view what, const fs::path& path, const std::string& why) {
  return CommandReply::failure(std::string(what) + path_to_utf8(path) + ": " + why);
}

CommandReply read_dir(const fs::path& path) {
  std::error_code ec;
  Json entries = Json::array();
  // A failure on opening or on advancing ends the loop and fails the whole listing, even when
  // entries were already gathered.
  for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // An entry that cannot be followed (a loop, a dangling link) is neither file nor folder.
    std::error_code unfollowed;
    entries.push_back({{"name", path_to_utf8(it->path().filename())},
                       {"isDirectory", it->is_directory(unfollowed)},
                       {"isFile", it->is_regular_file(unfollowed)}});
  }
  if (ec) return failure("failed to read folder at path: ", path, fs_error_text(ec));
  return CommandReply::success(std::move(entries));
}

CommandReply read_file(const fs::path& path, bool text) {
  FileRead read = read_regular_file(path, kMaxReadSize);
  switch (read.outcome) {
    case FileRead::Outcome::OpenFailed:
      return failure("failed to open file at path: ", path, os_error_text(read.code));
    case FileRead::Outcome::NotRegular:
      return failure("failed to open file at path: ", path, "not a regular file");
    case FileRead::Outcome::ReadFailed:
      return failure("failed to read file at path: ", path, os_error_text(read.code));
    case FileRead::Outcome::TooLarge:
      return failure("failed to read file at path: ", path,
                     "larger than " + std::to_string(kMaxReadSize) + " bytes");
    case FileRead::Outcome::Read:
      break;
  }
  // Text mode sends the bytes as a JSON string. Otherwise they go as an array of byte values.
  if (text) return CommandReply::success(std::move(read.bytes));
  return CommandReply::success(
      Json(std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end())));
}

CommandReply path_exists(const fs::path& path) {
  std::error_code ec;
  // An error while checking reads as "does not exist", so a path that cannot be examined answers
  // false instead of failing.
  return CommandReply::success(fs::exists(path, ec));
}

CommandReply path_stat(const fs::path& path) {
  std::error_code ec;
  // status follows symbolic links, so a link reports its target's kind and size.
  const auto status = fs::status(path, ec);
  if (ec) return failure("failed to stat path: ", path, fs_error_text(ec));
  // Stays 0 for anything that is not a regular file.
  std::uintmax_t size = 0;
  if (fs::is_regular_file(status)) {
    size = fs::file_size(path, ec);
    if (ec) return failure("failed to stat path: ", path, fs_error_text(ec));
  }
  return CommandReply::success({{"isFile", fs::is_regular_file(status)},
                                {"isDirectory", fs::is_directory(status)},
                                {"size", size}});
}

}  // namespace

Result<fs::path> fs_scope_resolve(const std::vector<const ScopeLists*>& scopes,
                                  const fs::path& path, const std::string& identifier) {
  // The normal form is used for messages and for the scope check of a path that cannot be
  // resolved.
  const fs::path requested = path.lexically_normal();
  const auto forbidden = [&] { return make_error("forbidden path: " + path_to_utf8(requested)); };
  // Relative paths are refused before anything touches the disk.
  if (!path.is_absolute()) return forbidden();
  std::error_code ec;
  fs::path resolved = long_spelling(fs::weakly_canonical(path, ec));
  if (ec) {
    // Why a path cannot be followed is told only about places the scope shows anyway.
    if (!scope_allows(scopes, requested, identifier)) return forbidden();
    return make_error("failed to resolve path: " + path_to_utf8(requested) + ": " +
                      fs_error_text(ec));
  }
  // The scope is checked on where the path leads, so a link inside an allowed folder that points
  // outside it is refused.
  if (!scope_allows(scopes, resolved, identifier)) return forbidden();
  return resolved;
}

namespace {

// Reads the path and the scope at once; the resolution and the command itself run on the
// worker pool.
AnswerOnPool on_path(CommandReply (*command)(const fs::path&)) {
  return [command](App& app, const FacilityCall& call) -> Result<FacilityWork> {
    const CallArgs args = call.args();
    auto arg = args.required("path");
    // A missing path and a path that is not text both get the "expected a text" error.
    if (!arg || !(*arg)->is_string()) return args.invalid("path", "expected a text");
    const auto& identifier = app.context().config.identifier;
    fs::path path = path_from_utf8((*arg)->get<std::string>());
    if (const Json* options = args.optional("options"); options && options->is_object()) {
      // baseDir must be an unsigned number and is cast straight to a BaseDirectory. If
      // base_directory fails, its error answers the call.
      if (const auto base = options->find("baseDir");
          base != options->end() && base->is_number_unsigned()) {
        auto folder =
            base_directory(static_cast<BaseDirectory>(base->get<std::uint16_t>()), identifier);
        if (!folder) return folder.error();
        // With std::filesystem's operator/, an absolute `path` replaces the base folder rather
        // than joining it.
        path = *folder / path;
      }
    }
    std::vector<const ScopeLists*> scopes;
    // Without an access checker the scope list stays empty, and scope_allows then refuses every
    // path.
    if (const auto* access = app.context().accessChecker.get()) {
      auto resolved = access->scopes(call.grants, "fs");
      scopes = resolved.command;
      // The global scope goes last, and a deny in any list still wins.
      scopes.push_back(resolved.global);
    }
    // The scopes live in the access checker, which outlives the workers.
    return FacilityWork([command, path = std::move(path), scopes = std::move(scopes),
                         identifier](const ReplyHandle& reply) {
      auto resolved = fs_scope_resolve(scopes, path, identifier);
      // A refused or unresolvable path replies with the error text, and the command never runs.
      reply.post(resolved ? command(*resolved) : CommandReply::failure(resolved.error().message));
    });
  };
}

}  // namespace

// Every command goes through on_path. read_text_file and read_file differ only in how the bytes
// are encoded in the reply.
FsFacility::FsFacility()
    : Facility({
          {"exists", on_path(path_exists)},
          {"read_text_file", on_path([](const fs::path& p) { return read_file(p, true); })},
          {"read_file", on_path([](const fs::path& p) { return read_file(p, false); })},
          {"read_dir", on_path(read_dir)},
          {"stat", on_path(path_stat)},
      }) {}

}  // namespace appshell
