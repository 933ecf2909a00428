/*
 * Fills the buffer from getrandom, looping because one call may return fewer bytes than asked.
 */
#include <sys/random.h>

#include <cerrno>

#include "appshell/base/os_error.hpp"
#include "appshell/core/random.hpp"

namespace appshell {

Result<void> random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return make_error("the system's random source failed: " + os_error_text(errno));
    }
  }
  return {};
}

}  // namespace appshell
