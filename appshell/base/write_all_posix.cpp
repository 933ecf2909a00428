#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "appshell/base/write_all.hpp"

namespace appshell {

FileHandle standard_output_handle() { return STDOUT_FILENO; }
FileHandle standard_error_handle() { return STDERR_FILENO; }

void open_missing_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open gives the lowest free number: this one, as the lower ones are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

bool is_open_handle(FileHandle handle) { return handle >= 0 && ::fcntl(handle, F_GETFD) >= 0; }

bool is_bad_handle_error(int code) { return code == EBADF; }

int write_all(FileHandle to, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(to, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// SIGPIPE goes to the writing thread, so it is held back there for the write and taken away
// if this write raised it.
int write_all_no_sigpipe(FileHandle to, std::string_view data) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const int err = write_all(to, data);
  if (err == EPIPE && !was_pending) {
    const timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return err;
}

}  // namespace appshell
