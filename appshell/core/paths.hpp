#pragma once
// The per-user and per-product folders, as the platform names them here.
#include <filesystem>
#include <string_view>

#include "appshell/base/result.hpp"

namespace appshell::paths {

// $XDG_DATA_HOME, else $HOME/.local/share; "unknown path" when neither is absolute.
Result<std::filesystem::path> local_data_dir();
// $XDG_CONFIG_HOME, else $HOME/.config; "unknown path" when neither is absolute.
Result<std::filesystem::path> roaming_data_dir();
// $XDG_CACHE_HOME, else $HOME/.cache.
Result<std::filesystem::path> cache_dir();
// The folder of the running executable.
Result<std::filesystem::path> resource_dir();
std::filesystem::path temp_dir();

}  // namespace appshell::paths
