#include <sys/stat.h>

#include <cerrno>

#include "appshell/core/paths.hpp"
#include "src/host.hpp"

namespace lumenstart {
namespace {

appshell::Error os_error(int code) { return appshell::make_error(appshell::os_error_text(code)); }

}  // namespace

appshell::Result<void> ensure_app_data_dir(appshell::App& app) {
  auto roaming = appshell::paths::roaming_data_dir();
  if (!roaming) return roaming.error();
  const std::string folder = (*roaming / app.context().config.identifier).string();

  // Anything of that name counts: a file is left alone as a folder would be.
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return {};
  if (errno != ENOENT && errno != ENOTDIR) return os_error(errno);
  if (::mkdir(folder.c_str(), 0777) != 0) return os_error(errno);
  return {};
}

}  // namespace lumenstart
