// The facilities' own permission definitions. Every command has an allow and a deny entry;
// the file-system facility adds scope entries per base folder and groups pairing them with
// its read, write and metadata entries. No manifest for the program's own commands exists,
// which is what lets the page commands through without a check.
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"

namespace lumenstart::config {
namespace {

using appshell::FacilityManifest;
using appshell::Json;
using appshell::PermissionEntry;
using appshell::PermissionGroup;
using Names = std::initializer_list<std::string_view>;

// One facility's manifest. Every name in commands gets an allow and a deny entry, and only the
// allow entries of names in defaults go into its default group.
struct Facility {
  std::string_view manifest;
  // The command names keep underscores; only the identifiers built from them use dashes.
  Names commands;
  Names defaults;  // commands whose allow entry joins the default group
};

// clang-format off
const Facility kFacilities[] = {
    {"core:app",
     {"app_hide", "app_show", "default_window_icon", "name", "set_app_theme", "shell_version",
      "version"},
     {"name", "shell_version", "version"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"},
     {"emit", "emit_to", "listen", "unlisten"}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"},
     {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"core:resources", {"close"}, {"close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"},
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "reparent", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
      "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"core:window",
     {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
      "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "request_user_attention",
      "scale_factor", "set_always_on_bottom", "set_always_on_top", "set_background_color",
      "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
      "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
      "set_enabled", "set_focus", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
      "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_position",
      "set_progress_bar", "set_resizable", "set_shadow", "set_size", "set_skip_taskbar",
      "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
      "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize",
      "unmaximize", "unminimize"},
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
    {"log", {"log"}, {"log"}},
    {"os",
     {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
     {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"open"}},
};

// The file-system commands. fs_manifest gives each an allow and a deny pair like the other
// facilities, but builds that facility's default group separately.
const Names kFsCommands = {
    "copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open",
    "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "remove", "rename", "seek", "stat", "truncate", "unwatch",
    "watch", "write", "write_file", "write_text_file"};

// Scope names and the base folders each covers.
struct Folder {
  // Used in the identifiers "scope-<name>…" and "allow-<name>-…".
  std::string_view name;
  Names variables;
};
// "app" covers five base folders; every other name covers exactly one.
const Folder kFsFolders[] = {
    {"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
    {"appcache", {"$APPCACHE"}}, {"appconfig", {"$APPCONFIG"}}, {"appdata", {"$APPDATA"}},
    {"applocaldata", {"$APPLOCALDATA"}}, {"applog", {"$APPLOG"}}, {"audio", {"$AUDIO"}},
    {"cache", {"$CACHE"}}, {"config", {"$CONFIG"}}, {"data", {"$DATA"}},
    {"desktop", {"$DESKTOP"}}, {"document", {"$DOCUMENT"}}, {"download", {"$DOWNLOAD"}},
    {"exe", {"$EXE"}}, {"font", {"$FONT"}}, {"home", {"$HOME"}},
    {"localdata", {"$LOCALDATA"}}, {"log", {"$LOG"}}, {"picture", {"$PICTURE"}},
    {"public", {"$PUBLIC"}}, {"resource", {"$RESOURCE"}}, {"runtime", {"$RUNTIME"}},
    {"temp", {"$TEMP"}}, {"template", {"$TEMPLATE"}}, {"video", {"$VIDEO"}},
};
// clang-format on

std::string dashed(std::string_view command) {
  // For example, "read_text_file" becomes "read-text-file".
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Copies each view into an owned string.
std::vector<std::string> to_strings(Names names) { return {names.begin(), names.end()}; }

void add(FacilityManifest& m, PermissionEntry e) {
  // The key is copied before e is moved, because reading e.identifier after the move would see a
  // moved-from string.
  std::string key = e.identifier;
  m.permissions.emplace(std::move(key), std::move(e));
}

PermissionEntry entry(std::string identifier, std::string description) {
  PermissionEntry e;
  e.identifier = std::move(identifier);
  e.description = std::move(description);
  return e;
}

// Each command yields two entries. For example, "set_icon" yields "allow-set-icon", which allows
// set_icon, and "deny-set-icon", which denies it; the description text keeps the underscore form.
void add_command_pairs(FacilityManifest& m, Names commands) {
  for (std::string_view c : commands) {
    PermissionEntry allow =
        entry("allow-" + dashed(c),
              "Enables the " + std::string(c) + " command without any pre-configured scope.");
    allow.commands.allow.emplace_back(c);
    add(m, std::move(allow));
    PermissionEntry deny =
        entry("deny-" + dashed(c),
              "Denies the " + std::string(c) + " command without any pre-configured scope.");
    deny.commands.deny.emplace_back(c);
    add(m, std::move(deny));
  }
}

// A group is only a named list of permission identifiers; it holds no commands or scopes of its
// own.
PermissionGroup group(std::string identifier, std::string description,
                      std::vector<std::string> permissions) {
  return PermissionGroup{std::move(identifier), std::move(description), std::move(permissions)};
}

// Every manifest's default group has the identifier "default". The core manifest refers to them by
// the prefixed form, such as "core:path:default".
PermissionGroup default_group(std::vector<std::string> permissions) {
  return group("default", "Default permissions of this facility.", std::move(permissions));
}

// For example, core:webview has 16 commands, giving 32 entries. Its default group lists four allow
// identifiers, starting with "allow-get-all-webviews".
FacilityManifest command_manifest(const Facility& f) {
  FacilityManifest m;
  add_command_pairs(m, f.commands);
  std::vector<std::string> defaults;
  for (std::string_view c : f.defaults) defaults.push_back("allow-" + dashed(c));
  m.defaultSet = default_group(std::move(defaults));
  return m;
}

// A file scope entry may be either a bare path string or an object with a required string "path".
// The scopes built in this program use the object form.
Json fs_scope_schema() {
  return Json{
      {"$schema", "http://json-schema.org/draft-07/schema#"},
      {"title", "FileScopeEntry"},
      {"description", "A path pattern the file-system facility may reach."},
      {"anyOf",
       Json::array({
           Json{{"type", "string"},
                {"description",
                 "A path pattern; it may start with a base-folder variable such as $APPDATA."}},
           Json{{"type", "object"},
                {"required", Json::array({"path"})},
                {"properties",
                 Json{{"path",
                       Json{{"type", "string"},
                            {"description",
                             "A path pattern; it may start with a base-folder variable such as "
                             "$APPDATA."}}}}}},
       })},
  };
}

// A program entry takes one of two shapes: cmd with name, or name with sidecar. Both forbid any
// other key through additionalProperties false. args is shared by both: true allows any arguments,
// and a list allows ScopedArg items, each a fixed string or an object with a validator pattern and
// an optional raw flag.
Json shell_scope_schema() {
  const Json args{
      {"description", "true allows any arguments; a list allows these arguments in order."},
      {"anyOf", Json::array({Json{{"type", "boolean"}},
                             Json{{"type", "array"},
                                  {"items", Json{{"$ref", "#/definitions/ScopedArg"}}}}})}};
  return Json{
      {"$schema", "http://json-schema.org/draft-07/schema#"},
      {"title", "ScopedCommand"},
      {"description", "A program the shell facility may start, by the name the page uses."},
      {"anyOf",
       Json::array({
           Json{{"type", "object"},
                {"required", Json::array({"cmd", "name"})},
                {"properties",
                 Json{{"name", Json{{"type", "string"}}},
                      {"cmd", Json{{"type", "string"},
                                   {"description", "The program: a name to look up, or a path."}}},
                      {"args", args}}},
                {"additionalProperties", false}},
           Json{{"type", "object"},
                {"required", Json::array({"name", "sidecar"})},
                {"properties", Json{{"name", Json{{"type", "string"}}},
                                    {"sidecar", Json{{"type", "boolean"}}},
                                    {"args", args}}},
                {"additionalProperties", false}},
       })},
      {"definitions",
       Json{
           {"ScopedArg",
            Json{{"anyOf", Json::array({
                               Json{{"type", "string"}, {"description", "A fixed argument."}},
                               Json{{"type", "object"},
                                    {"required", Json::array({"validator"})},
                                    {"properties",
                                     Json{{"validator",
                                           Json{{"type", "string"},
                                                {"description",
                                                 "A regular expression the argument must match."}}},
                                          {"raw", Json{{"type", "boolean"},
                                                       {"default", false},
                                                       {"description",
                                                        "Use the expression as written instead of "
                                                        "anchoring it to the whole argument."}}}}},
                                    {"additionalProperties", false}},
                           })}}}}},
  };
}

// The scope entries of one folder: "scope-x" (folder and direct children), "-index" (the
// folder alone) and "-recursive" (the folder and everything below).
void add_folder_scopes(FacilityManifest& m, const Folder& folder) {
  const std::string name(folder.name);
  struct Kind {
    const char* suffix;
    const char* tail;
    const char* what;
  };
  for (const Kind& k : {Kind{"", "/*", "the folder and its direct children"},
                        Kind{"-index", nullptr, "the folder alone"},
                        Kind{"-recursive", "/**", "the folder and everything below it"}}) {
    PermissionEntry e =
        entry("scope-" + name + k.suffix, "Allows the file-system facility " + std::string(k.what) +
                                              " of the " + name + " base folder.");
    std::vector<Json> allow;
    // "app" has five variables, so "scope-app" holds ten path entries and "scope-app-index" holds
    // five.
    for (std::string_view v : folder.variables) {
      allow.push_back(Json{{"path", std::string(v)}});
      // A null tail marks the index kind, for which only the folder itself is added.
      if (k.tail) allow.push_back(Json{{"path", std::string(v) + k.tail}});
    }
    e.scope.allow = std::move(allow);
    add(m, std::move(e));
  }
}

void add_commands_entry(FacilityManifest& m, std::string identifier, std::string description,
                        Names commands) {
  PermissionEntry e = entry(std::move(identifier), std::move(description));
  e.commands.allow = to_strings(commands);
  add(m, std::move(e));
}

// The counts come to 24 commands giving 48 allow and deny entries, 25 folders times 3 giving 75
// scope entries, 8 named command entries and 3 empty ones: 134 permissions. The sets add 25
// folders times 6, giving 150, plus "deny-default".
FacilityManifest fs_manifest() {
  FacilityManifest m;
  add_command_pairs(m, kFsCommands);
  for (const Folder& folder : kFsFolders) add_folder_scopes(m, folder);

  add_commands_entry(
      m, "read-all", "Allows every read command.",
      {"exists", "fstat", "lstat", "open", "read", "read_dir", "read_file", "read_text_file",
       "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"});
  add_commands_entry(m, "read-dirs", "Allows reading folders and their metadata.",
                     {"exists", "fstat", "lstat", "read_dir", "stat"});
  add_commands_entry(m, "read-files", "Allows reading files and their metadata.",
                     {"exists", "fstat", "lstat", "open", "read", "read_file", "read_text_file",
                      "read_text_file_lines", "read_text_file_lines_next", "seek", "stat"});
  add_commands_entry(m, "read-meta", "Allows reading metadata and listing folders.",
                     {"exists", "fstat", "lstat", "read_dir", "stat"});
  add_commands_entry(m, "write-all", "Allows every write command.",
                     {"copy_file", "create", "ftruncate", "mkdir", "remove", "rename", "truncate",
                      "write", "write_file", "write_text_file"});
  add_commands_entry(m, "write-files", "Allows writing files.",
                     {"copy_file", "create", "ftruncate", "remove", "rename", "truncate", "write",
                      "write_file", "write_text_file"});
  add_commands_entry(m, "create-app-specific-dirs",
                     "Allows creating the application's own folders.",
                     {"mkdir", "scope-app-index"});
  add_commands_entry(m, "read-app-specific-dirs-recursive",
                     "Allows reading everything below the application's own folders.",
                     {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                      "read_text_file_lines_next", "scope-app-recursive"});
  // These three carry only an identifier and a description, with no commands and no scope.
  add(m, entry("scope", "An empty permission, to extend the global scope through."));
  add(m, entry("deny-webview-data-linux",
               "Keeps the web view's own data folder out of reach on Linux."));
  add(m, entry("deny-webview-data-windows",
               "Keeps the web view's own data folder out of reach on Windows."));

  struct Kind {
    const char* name;
    const char* commands;
    const char* scope_suffix;
  };
  for (const Folder& folder : kFsFolders) {
    const std::string name(folder.name);
    // Each of the six kinds pairs a command entry with a scope entry. For folder "temp", kind
    // read-recursive gives "allow-temp-read-recursive" = {"read-all", "scope-temp-recursive"}.
    // Kind read has the suffix "", so it pairs with plain "scope-temp".
    for (const Kind& k :
         {Kind{"meta", "read-meta", "-index"}, Kind{"meta-recursive", "read-meta", "-recursive"},
          Kind{"read", "read-all", ""}, Kind{"read-recursive", "read-all", "-recursive"},
          Kind{"write", "write-all", ""}, Kind{"write-recursive", "write-all", "-recursive"}}) {
      // The same identifier serves as the map key and as the group's own identifier.
      std::string id = "allow-" + name + "-" + k.name;
      m.permissionSets.emplace(
          id, group(id, "Allows " + std::string(k.commands) + " within the " + name + " folder.",
                    {k.commands, "scope-" + name + k.scope_suffix}));
    }
  }
  m.permissionSets.emplace("deny-default",
                           group("deny-default", "Keeps the web view's own data out of reach.",
                                 {"deny-webview-data-linux", "deny-webview-data-windows"}));

  m.scopeSchema = fs_scope_schema();
  // Unlike the command facilities, the default group here names two command entries and the
  // "deny-default" set, not any allow entry from the command pairs.
  m.defaultSet = default_group(
      {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  return m;
}

}  // namespace

// The core manifest holds only a default group, which names the default groups of the nine core
// facilities. After it, each kFacilities row becomes a manifest keyed by its name, with fs placed
// in sorted position.
appshell::PermissionCatalogue make_permission_catalogue() {
  appshell::PermissionCatalogue catalogue;

  FacilityManifest core;
  core.defaultSet =
      default_group({"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"});
  catalogue.emplace("core", std::move(core));

  // Inserted in the catalogue's own order: fs sorts between core:window and log.
  for (const Facility& f : kFacilities) {
    // fs is added just as the loop reaches the log row. If that row were removed or renamed, fs
    // would not be added at all.
    if (f.manifest == "log") catalogue.emplace("fs", fs_manifest());
    FacilityManifest m = command_manifest(f);
    // Shell is the only command facility given a scope schema; fs gets its own inside fs_manifest.
    if (f.manifest == "shell") m.scopeSchema = shell_scope_schema();
    catalogue.emplace(std::string(f.manifest), std::move(m));
  }
  return catalogue;
}

}  // namespace lumenstart::config
