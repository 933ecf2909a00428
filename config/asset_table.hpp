#pragma once
// The embedded page files; the definition is generated at build time from the built page.
#include <memory>

#include "appshell/core/assets.hpp"

namespace lumenstart::config {

std::unique_ptr<appshell::AssetProvider> make_asset_table();

}  // namespace lumenstart::config
