/*
 * Makes a folder with POSIX stat and mkdir unless something of that name already exists.
 */
#include <sys/stat.h>

#include <cerrno>

#include "src/app_data.hpp"

namespace lumenstart {
namespace {

appshell::Error os_error(int code) { return appshell::make_error(appshell::os_error_text(code)); }

}  // namespace

appshell::Result<void> make_folder_unless_present(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return {};
  // On ENOENT or ENOTDIR, mkdir tries and reports its own error; any other stat failure is
  // returned as it is.
  if (errno != ENOENT && errno != ENOTDIR) return os_error(errno);
  if (::mkdir(folder.c_str(), 0777) != 0) return os_error(errno);
  return {};
}

}  // namespace lumenstart
