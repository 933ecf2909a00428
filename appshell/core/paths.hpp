#pragma once
// The per-user and per-product folders, as the platform names them, and the one way paths
// cross to and from UTF-8 text. Each platform has its source file beside the other.
#include <filesystem>
#include <string>
#include <string_view>

#include "appshell/base/result.hpp"

namespace appshell::paths {

// The user's local application data ($XDG_DATA_HOME, else $HOME/.local/share; LocalAppData on
// Windows); "unknown path" when the platform names none.
Result<std::filesystem::path> local_data_dir();
// The user's roaming application data ($XDG_CONFIG_HOME, else $HOME/.config; RoamingAppData on
// Windows); "unknown path" when the platform names none.
Result<std::filesystem::path> roaming_data_dir();
// Makes the roaming folder, and its missing parents, when it is absent, for the owner alone: on
// Windows the known folder always exists, and the XDG rules ask a program to make its own. A
// failure is left to whatever uses the folder to meet and report.
void make_roaming_data_dir();
// $XDG_CACHE_HOME, else $HOME/.cache; LocalAppData on Windows.
Result<std::filesystem::path> cache_dir();
// The folder of the running executable.
Result<std::filesystem::path> resource_dir();
// The system's temporary folder, without a trailing separator.
Result<std::filesystem::path> temp_dir();

// The user's own folders, where the platform keeps them; "unknown path" for one it has not.
enum class UserFolder {
  Audio,
  Desktop,
  Document,
  Download,
  Executable,
  Font,
  Home,
  Picture,
  Public,
  Runtime,
  Template,
  Video,
};
Result<std::filesystem::path> user_dir(UserFolder folder);

}  // namespace appshell::paths
