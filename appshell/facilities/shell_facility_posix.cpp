// The shell facility's POSIX half: one poll over both pipes and a stop pipe, and xdg-open.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "appshell/facilities/shell_facility_platform.hpp"

namespace appshell::shell_platform {

struct Children::State {
  // Closing the write end wakes every reader at shut-down.
  process::Fd stopRead;
  process::Fd stopWrite;
};

Children::Children() : state_(std::make_unique<State>()) {
  std::array<int, 2> fds{-1, -1};
  if (::pipe2(fds.data(), O_CLOEXEC) == 0) {
    state_->stopRead.reset(fds[0]);
    state_->stopWrite.reset(fds[1]);
  }
}

Children::~Children() = default;

bool Children::read(process::Handle& out, process::Handle& err, PipeSink& sink) {
  std::array<process::Handle*, 2> pipes{&out, &err};
  auto close = [&](int stream) {
    sink.end(stream);
    pipes[stream]->reset();
  };
  // One thread reads both streams, so every line is sent before the end is.
  std::array<char, 65536> buffer;
  while (out.valid() || err.valid()) {
    std::array<pollfd, 3> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0},
                              pollfd{state_->stopRead.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      sink.failed(process::os_error(errno).message);
      break;
    }
    if (fds[2].revents) return false;
    for (int stream = 0; stream < 2; ++stream) {
      if (!pipes[stream]->valid() || !fds[stream].revents) continue;
      const ssize_t n = ::read(pipes[stream]->get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        sink.failed(process::os_error(errno).message);
        close(stream);
      } else if (n == 0) {
        close(stream);
      } else {
        sink.data(stream, {buffer.data(), static_cast<std::size_t>(n)});
      }
    }
  }
  for (int stream = 0; stream < 2; ++stream) {
    if (pipes[stream]->valid()) close(stream);
  }
  return true;
}

void Children::stop() { state_->stopWrite.reset(); }

Result<void> open_address(const std::string& address) {
  auto child = process::spawn({.program = "xdg-open",
                               .args = {address},
                               .creation_flags = process::kCreateNoWindow,
                               .stdin_mode = process::Stdio::Null,
                               .stdout_mode = process::Stdio::Null,
                               .stderr_mode = process::Stdio::Null});
  if (!child) return child.error();
  // Some handlers stay until the browser closes; reap on a thread of its own rather than hold
  // a worker (and the exit) that long.
  std::thread([c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
  return {};
}

}  // namespace appshell::shell_platform
