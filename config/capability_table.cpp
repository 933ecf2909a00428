// Which facility commands the page may call: every grant is for the window "main" and the
// embedded pages. Keys granted twice come from two permissions that both include them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/context.hpp"

namespace lumenstart::config {
namespace {

// One command key in the table. It holds how many identical grants the key receives and an
// optional scope id, which make_capability_table registers in commandScopes.
struct GrantedKey {
  std::string_view key;
  // A key counted in two permissions gets 2. For example, "plugin:fs|exists" receives two equal
  // grants from the loop below.
  int grants;
  std::optional<std::uint64_t> scope;
};

// Ids into commandScopes. Only the spawn and execute rows carry one, and make_capability_table
// registers both ids with the same program list.
constexpr std::uint64_t kSpawnScope = 1;
constexpr std::uint64_t kExecuteScope = 2;

// In ascending byte order, as the table keeps them.
constexpr GrantedKey kGranted[] = {
    {"plugin:app|name", 1, {}},
    {"plugin:app|shell_version", 1, {}},
    {"plugin:app|version", 1, {}},
    {"plugin:event|emit", 1, {}},
    {"plugin:event|emit_to", 1, {}},
    {"plugin:event|listen", 1, {}},
    {"plugin:event|unlisten", 1, {}},
    {"plugin:fs|exists", 2, {}},
    {"plugin:fs|fstat", 1, {}},
    {"plugin:fs|lstat", 1, {}},
    {"plugin:fs|mkdir", 1, {}},
    {"plugin:fs|open", 1, {}},
    {"plugin:fs|read", 1, {}},
    {"plugin:fs|read_dir", 2, {}},
    {"plugin:fs|read_file", 2, {}},
    {"plugin:fs|read_text_file", 2, {}},
    {"plugin:fs|read_text_file_lines", 2, {}},
    {"plugin:fs|read_text_file_lines_next", 2, {}},
    {"plugin:fs|scope-app-index", 1, {}},
    {"plugin:fs|scope-app-recursive", 1, {}},
    {"plugin:fs|seek", 1, {}},
    {"plugin:fs|stat", 1, {}},
    {"plugin:fs|unwatch", 1, {}},
    {"plugin:fs|watch", 1, {}},
    {"plugin:image|from_bytes", 1, {}},
    {"plugin:image|from_path", 1, {}},
    {"plugin:image|new", 1, {}},
    {"plugin:image|rgba", 1, {}},
    {"plugin:image|size", 1, {}},
    {"plugin:log|log", 1, {}},
    {"plugin:menu|append", 1, {}},
    {"plugin:menu|create_default", 1, {}},
    {"plugin:menu|get", 1, {}},
    {"plugin:menu|insert", 1, {}},
    {"plugin:menu|is_checked", 1, {}},
    {"plugin:menu|is_enabled", 1, {}},
    {"plugin:menu|items", 1, {}},
    {"plugin:menu|new", 1, {}},
    {"plugin:menu|popup", 1, {}},
    {"plugin:menu|prepend", 1, {}},
    {"plugin:menu|remove", 1, {}},
    {"plugin:menu|remove_at", 1, {}},
    {"plugin:menu|set_accelerator", 1, {}},
    {"plugin:menu|set_as_app_menu", 1, {}},
    {"plugin:menu|set_as_help_menu_for_nsapp", 1, {}},
    {"plugin:menu|set_as_window_menu", 1, {}},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 1, {}},
    {"plugin:menu|set_checked", 1, {}},
    {"plugin:menu|set_enabled", 1, {}},
    {"plugin:menu|set_icon", 1, {}},
    {"plugin:menu|set_text", 1, {}},
    {"plugin:menu|text", 1, {}},
    {"plugin:os|arch", 1, {}},
    {"plugin:os|exe_extension", 1, {}},
    {"plugin:os|family", 1, {}},
    {"plugin:os|locale", 1, {}},
    {"plugin:os|os_type", 1, {}},
    {"plugin:os|platform", 1, {}},
    {"plugin:os|version", 1, {}},
    {"plugin:path|basename", 1, {}},
    {"plugin:path|dirname", 1, {}},
    {"plugin:path|extname", 1, {}},
    {"plugin:path|is_absolute", 1, {}},
    {"plugin:path|join", 1, {}},
    {"plugin:path|normalize", 1, {}},
    {"plugin:path|resolve", 1, {}},
    {"plugin:path|resolve_directory", 1, {}},
    {"plugin:resources|close", 1, {}},
    {"plugin:shell|execute", 1, kExecuteScope},
    {"plugin:shell|kill", 1, {}},
    {"plugin:shell|open", 1, {}},
    {"plugin:shell|spawn", 1, kSpawnScope},
    {"plugin:tray|get_by_id", 1, {}},
    {"plugin:tray|new", 1, {}},
    {"plugin:tray|remove_by_id", 1, {}},
    {"plugin:tray|set_icon", 1, {}},
    {"plugin:tray|set_icon_as_template", 1, {}},
    {"plugin:tray|set_menu", 1, {}},
    {"plugin:tray|set_show_menu_on_left_click", 1, {}},
    {"plugin:tray|set_temp_dir_path", 1, {}},
    {"plugin:tray|set_title", 1, {}},
    {"plugin:tray|set_tooltip", 1, {}},
    {"plugin:tray|set_visible", 1, {}},
    {"plugin:webview|get_all_webviews", 1, {}},
    {"plugin:webview|internal_toggle_devtools", 1, {}},
    {"plugin:webview|webview_position", 1, {}},
    {"plugin:webview|webview_size", 1, {}},
    {"plugin:window|available_monitors", 2, {}},
    {"plugin:window|close", 1, {}},
    {"plugin:window|current_monitor", 2, {}},
    {"plugin:window|cursor_position", 2, {}},
    {"plugin:window|get_all_windows", 2, {}},
    {"plugin:window|inner_position", 2, {}},
    {"plugin:window|inner_size", 2, {}},
    {"plugin:window|internal_toggle_maximize", 2, {}},
    {"plugin:window|is_closable", 2, {}},
    {"plugin:window|is_decorated", 2, {}},
    {"plugin:window|is_enabled", 2, {}},
    {"plugin:window|is_focused", 2, {}},
    {"plugin:window|is_fullscreen", 2, {}},
    {"plugin:window|is_maximizable", 2, {}},
    {"plugin:window|is_maximized", 2, {}},
    {"plugin:window|is_minimizable", 2, {}},
    {"plugin:window|is_minimized", 2, {}},
    {"plugin:window|is_resizable", 2, {}},
    {"plugin:window|is_visible", 2, {}},
    {"plugin:window|minimize", 1, {}},
    {"plugin:window|monitor_from_point", 2, {}},
    {"plugin:window|outer_position", 2, {}},
    {"plugin:window|outer_size", 2, {}},
    {"plugin:window|primary_monitor", 2, {}},
    {"plugin:window|scale_factor", 2, {}},
    {"plugin:window|set_always_on_top", 1, {}},
    {"plugin:window|set_position", 1, {}},
    {"plugin:window|start_dragging", 1, {}},
    {"plugin:window|theme", 2, {}},
    {"plugin:window|title", 2, {}},
};
// Pins the row count, so adding or dropping a row without updating the number stops the build.
static_assert(std::size(kGranted) == 117);

// The programs the shell facility may start; the page runs the command interpreter as
// "exec-cmd". Arguments pass through as the page gives them.
appshell::ScopeLists shell_programs() {
  // Each allowed program is one JSON object: args true (any arguments), cmd (the program to start)
  // and name (what the page asks for). The deny list stays empty.
  appshell::ScopeLists scope;
  scope.allow = {
      appshell::Json{{"args", true}, {"cmd", "sh"}, {"name", "exec-sh"}},
      appshell::Json{{"args", true}, {"cmd", "cmd"}, {"name", "exec-cmd"}},
      appshell::Json{{"args", true}, {"cmd", "wsl"}, {"name", "exec-wsl"}},
  };
  // Returned by value and called once per scope id, so spawn and execute each own a separate copy.
  return scope;
}

}  // namespace

// Turns each kGranted row into one command entry, registers the two shell scopes, then adds the
// global file-system scope. The only failure point is compiling the "main" pattern; on failure its
// error is returned and no table comes back.
appshell::Result<appshell::CapabilityTable> make_capability_table() {
  appshell::CapabilityTable table;
  for (const GrantedKey& entry : kGranted) {
    std::vector<appshell::CommandGrant> grants;
    // A row with grants 2 yields a vector of two equal grants; a row with 1 yields one.
    for (int i = 0; i < entry.grants; ++i) {
      // The pattern is compiled anew for each grant, because each grant takes ownership of its
      // pattern by move.
      auto main_window = appshell::GlobPattern::compile("main");
      if (!main_window) return main_window.error();
      appshell::CommandGrant grant;
      grant.windowPatterns.push_back(std::move(*main_window));
      // Marks the grant as applying to the embedded pages, as the file's grants all do.
      grant.origin.local = true;
      // This stays empty on every row except plugin:shell|execute and plugin:shell|spawn.
      grant.scopeId = entry.scope;
      grants.push_back(std::move(grant));
    }
    // Each key is copied into an owned string, and the key maps to all of its grants at once.
    table.allowedCommands.emplace(std::string(entry.key), std::move(grants));
  }

  // Both ids get the same three programs, so spawn and execute permit exactly the same set.
  table.commandScopes.emplace(kSpawnScope, shell_programs());
  table.commandScopes.emplace(kExecuteScope, shell_programs());

  appshell::ScopeLists fs;
  // Allows the resource folder itself, everything below it and its direct children. It also allows
  // the direct children of the app config, local data, data, cache and temp folders, and denies
  // nothing.
  for (const char* path : {"$RESOURCE", "$RESOURCE/**", "$RESOURCE/*", "$APPCONFIG/*",
                           "$APPLOCALDATA/*", "$APPDATA/*", "$APPCACHE/*", "$TEMP/*"}) {
    fs.allow.push_back(appshell::Json{{"path", path}});
  }
  // Keyed "fs", the same name make_permission_catalogue gives the file-system manifest.
  table.globalScopes.emplace("fs", std::move(fs));
  return table;
}

}  // namespace lumenstart::config
