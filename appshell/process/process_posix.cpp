// The process layer on POSIX: posix_spawn, pipes read through poll, waitpid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "appshell/base/write_all.hpp"
#include "appshell/process/child_state.hpp"
#include "appshell/process/process.hpp"
#include "appshell/process/watchdog.hpp"

extern char** environ;

namespace appshell::process {
namespace {

// Held from the set-up of a child's streams to its creation.
std::mutex& spawn_mutex() {
  static std::mutex m;
  return m;
}

// The page's process group, led by a watchdog that kills it should this process end in a way
// that leaves no code to run. Started with the first child that joins it, again after
// end_page_group(), and again should the watchdog be found ended; held under spawn_mutex().
// Never destroyed: the end of the process is what the watchdog waits for.
std::unique_ptr<GroupWatchdog>& page_watchdog() {
  static auto* const watchdog = std::make_unique<std::unique_ptr<GroupWatchdog>>().release();
  return *watchdog;
}

// The id of the group a child of the page joins, with spawn_mutex() held.
Result<pid_t> page_group_id() {
  auto& watchdog = page_watchdog();
  // A watchdog that has ended leaves its group unwatched: that group ends now.
  if (watchdog && !watchdog->running()) watchdog.reset();
  if (!watchdog) {
    auto started = GroupWatchdog::start();
    if (!started) return started.error();
    watchdog = std::make_unique<GroupWatchdog>(std::move(*started));
  }
  return watchdog->group();
}

const std::string& own_folder() {
  static const std::string folder = [] {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return std::string();
    path.resize(static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }();
  return folder;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

// Keeps the layer's descriptors off 0, 1 and 2: when the host lacks a standard stream, a
// fresh pipe would otherwise land there and be clobbered by the child's own dup2 calls.
Result<Fd> above_std_streams(Fd fd) {
  if (fd.get() > 2) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return os_error(errno);
  return Fd(moved);
}

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  Fd r(fds[0]), w(fds[1]);
  auto rr = above_std_streams(std::move(r));
  if (!rr) return rr.error();
  auto ww = above_std_streams(std::move(w));
  if (!ww) return ww.error();
  return Pipe{std::move(*rr), std::move(*ww)};
}

// Owns the spawn attribute objects for the length of one start.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// Appends what is there to `buf`; 0 at the end of the stream. A fixed chunk keeps each
// read small enough to stay in cache, and the buffer grows by plain appends.
ssize_t read_some(int fd, Bytes& buf) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) buf.append(chunk, static_cast<std::size_t>(n));
    return n;
  }
}

// Both pipes are read at the same time, so a child that fills one while the host would be
// reading the other never stalls.
Result<void> read_both(Fd& out_fd, Fd& err_fd, Bytes& out, Bytes& err) {
  struct Stream {
    Fd* fd;
    Bytes* buf;
  } streams[2] = {{&out_fd, &out}, {&err_fd, &err}};
  Result<void> result;
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    Stream* which[2];
    for (auto& s : streams) {
      if (!s.fd->valid()) continue;
      fds[count] = {s.fd->get(), POLLIN, 0};
      which[count++] = &s;
    }
    if (count == 0) break;
    if (count == 1) {
      // One stream left: plain blocking reads need no poll.
      ssize_t n;
      while ((n = read_some(which[0]->fd->get(), *which[0]->buf)) > 0) {
      }
      if (n < 0) result = os_error(errno);
      which[0]->fd->reset();
      continue;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      result = os_error(errno);
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read_some(fds[i].fd, *which[i]->buf);
      if (n == 0) which[i]->fd->reset();
      if (n < 0) {
        result = os_error(errno);
        which[i]->fd->reset();
      }
    }
  }
  return result;
}

ExitStatus from_wait_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus::signaled(WTERMSIG(status));
  return ExitStatus::exited(WEXITSTATUS(status));
}

}  // namespace

// --- Handle ---

bool Handle::valid() const { return handle_ >= 0; }

void Handle::reset(int fd) {
  if (handle_ >= 0) ::close(handle_);
  handle_ = fd;
}

// --- Child ---

Child::~Child() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->status) {
    int status;
    (void)::waitpid(state_->pid, &status, WNOHANG);
  }
}

Result<ExitStatus> Child::wait() {
  {
    std::lock_guard lock(state_->mutex);
    state_->in.reset();
    if (state_->status) return *state_->status;
  }
  // Wait without reaping, so the id stays ours until the lock below is taken.
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    if (errno == ECHILD) break;  // another waiter reaped it
    return os_error(errno);
  }
  std::lock_guard lock(state_->mutex);
  if (state_->status) return *state_->status;
  int status;
  while (::waitpid(state_->pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  state_->status = from_wait_status(status);
  return *state_->status;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return std::optional<ExitStatus>(*state_->status);
  int status;
  const pid_t r = ::waitpid(state_->pid, &status, WNOHANG);
  if (r < 0) return os_error(errno);
  if (r == 0) return std::optional<ExitStatus>();
  state_->status = from_wait_status(status);
  return std::optional<ExitStatus>(*state_->status);
}

Result<void> Child::kill() {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return {};
  if (::kill(state_->pid, SIGKILL) != 0) return os_error(errno);
  return {};
}

Result<Output> Child::wait_with_output() {
  {
    std::lock_guard lock(state_->mutex);
    state_->in.reset();
  }
  Output output;
  Result<void> read = read_both(state_->out, state_->err, output.stdout_bytes, output.stderr_bytes);
  // The child is waited for even when reading failed, so it never stays a zombie.
  auto status = wait();
  if (!read) return read.error();
  if (!status) return status.error();
  output.status = *status;
  return output;
}

// --- starting ---

Result<std::string> find_program(std::string_view program) {
  if (program.empty() || program.back() == '/') {
    return fixed_error(ErrorKind::InvalidInput, kNoFileNameMessage);
  }
  if (program.find('\0') != std::string_view::npos) {
    return fixed_error(ErrorKind::InvalidInput, kNulMessage);
  }
  if (program.find('/') != std::string_view::npos) return std::string(program);
  if (const std::string& own = own_folder(); !own.empty()) {
    std::string candidate = join(own, program);
    if (exists(candidate)) return candidate;
  }
  if (const char* path = ::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) {
        std::string candidate = join(entry, program);
        if (exists(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return fixed_error(ErrorKind::NotFound, kNotFoundMessage);
}

Result<Child> spawn(const Command& command) {
  auto program = find_program(command.program);
  if (!program) return program.error();
  if (auto args = check_args(command.args); !args) return args.error();
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  auto state = std::make_unique<Child::State>();
  state->flags = command.creation_flags;
  SpawnSettings settings;
  // The child starts with default signal handling and no blocked signals, whatever the
  // host's threads have set (an ignored SIGPIPE must not reach it).
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&settings.attr, &all);
  posix_spawnattr_setsigmask(&settings.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;

  std::lock_guard lock(spawn_mutex());
  if (command.page_group) {
    // In the group from its first instruction: nothing it starts is ever outside it.
    auto group = page_group_id();
    if (!group) return group.error();
    posix_spawnattr_setpgroup(&settings.attr, *group);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&settings.attr, flags);
  // The child's ends; closed in the host once the child exists.
  Fd child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  Fd* parent_ends[3] = {&state->in, &state->out, &state->err};
  for (int stream = 0; stream < 3; ++stream) {
    switch (modes[stream]) {
      case Stdio::Inherit:
        break;
      case Stdio::Null: {
        Fd null(::open("/dev/null", (stream == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        if (!null) return os_error(errno);
        auto moved = above_std_streams(std::move(null));
        if (!moved) return moved.error();
        child_ends[stream] = std::move(*moved);
        break;
      }
      case Stdio::Piped: {
        auto pipe = make_pipe();
        if (!pipe) return pipe.error();
        if (stream == 0) {
          child_ends[stream] = std::move(pipe->read);
          *parent_ends[stream] = std::move(pipe->write);
        } else {
          child_ends[stream] = std::move(pipe->write);
          *parent_ends[stream] = std::move(pipe->read);
        }
        break;
      }
    }
    if (child_ends[stream]) {
      // dup2 onto 0, 1 or 2 drops close-on-exec on the copy only.
      posix_spawn_file_actions_adddup2(&settings.actions, child_ends[stream].get(), stream);
    }
  }
  // The child gets its three streams and nothing else, whatever a library of the host opened
  // without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
  pid_t pid;
  const int rc = ::posix_spawn(&pid, program->c_str(), &settings.actions, &settings.attr,
                               argv.data(), environ);
  if (rc != 0) return os_error(rc);
  state->pid = pid;
  return Child(std::move(state));
}

bool end_page_group() {
  std::lock_guard lock(spawn_mutex());
  auto& watchdog = page_watchdog();
  if (!watchdog) return false;
  watchdog.reset();
  return true;
}

}  // namespace appshell::process
