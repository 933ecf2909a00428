/*
 * Supplies the POSIX side of the fs facility. read_regular_file opens without blocking and checks
 * the opened descriptor itself rather than the name. Path components compare byte for byte, and
 * paths keep the spelling they were given.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "appshell/facilities/fs_facility.hpp"
#include "appshell/process/process.hpp"

namespace appshell {
FileRead read_regular_file(const std::filesystem::path& path, std::uintmax_t limit) {
  using Outcome = FileRead::Outcome;
  const process::Handle fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return {Outcome::OpenFailed, errno, {}};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {Outcome::OpenFailed, errno, {}};
  if (!S_ISREG(info.st_mode)) return {Outcome::NotRegular, 0, {}};
  // A file whose size is already over the limit is refused before any byte is read.
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return {Outcome::TooLarge, 0, {}};
  FileRead read;
  // Reserving the stat size avoids regrowing the buffer for a file that does not change.
  read.bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Outcome::ReadFailed, errno, {}};
    // A zero-byte read is end of file, so everything read so far is returned.
    if (n == 0) return read;
    // The file may have grown since it was looked at.
    if (read.bytes.size() + static_cast<std::size_t>(n) > limit) return {Outcome::TooLarge, 0, {}};
    read.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a == b;
}

std::filesystem::path long_spelling(const std::filesystem::path& path) { return path; }

std::string fs_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace appshell
