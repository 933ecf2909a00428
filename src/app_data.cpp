/*
 * Makes the app's data folder, named by the configured identifier, inside the user's roaming data
 * folder; a failure to find that folder is returned unchanged.
 */
#include "src/app_data.hpp"

#include "appshell/base/utf8_path.hpp"
#include "appshell/core/paths.hpp"
#include "src/host.hpp"

namespace lumenstart {

appshell::Result<void> ensure_app_data_dir(appshell::App& app) {
  auto roaming = appshell::paths::roaming_data_dir();
  if (!roaming) return roaming.error();
  // The roaming folder must already exist, since only the last part is made.
  return make_folder_unless_present(*roaming /
                                    appshell::path_from_utf8(app.context().config.identifier));
}

}  // namespace lumenstart
