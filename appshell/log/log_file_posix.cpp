#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "appshell/log/log.hpp"
#include "appshell/log/log_file.hpp"

namespace appshell::log {

LogFile::~LogFile() { ::close(handle_); }

// A FIFO in a log file's place would hold start-up in open() until some reader came, so the
// open never waits, and the file that was opened is checked again in case the name changed
// after the first look.
Result<std::unique_ptr<LogFile>> LogFile::open(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(path);
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize && ::unlink(path.c_str()) != 0) {
      return log_file_error("delete", path, os_error_text(errno));
    }
  } else if (errno != ENOENT) {
    return log_file_error("examine", path, os_error_text(errno));
  }
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return log_file_error("open", path, os_error_text(errno));
  auto file = std::make_unique<LogFile>(fd);
  if (::fstat(fd, &info) != 0) return log_file_error("open", path, os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return not_a_regular_file(path);
  // Writes to the file wait for the disk as before.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return log_file_error("open", path, os_error_text(errno));
  }
  return file;
}

}  // namespace appshell::log
