#include "appshell/process/watchdog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace appshell::process {
namespace {

// Nothing is ever written: the end of input means the host has gone. Then every process of
// the group, this shell included, is killed.
constexpr const char* kScript = "while read -r _; do :; done\nkill -s KILL 0\n";

}  // namespace

Result<GroupWatchdog> GroupWatchdog::start() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return os_error(errno);
  Fd ours(ends[0]), theirs(ends[1]);
  // Our end stays off 0, 1 and 2: where the host lacks a standard stream it would land there,
  // and a later redirection of that stream would close it and so end the group.
  if (ours.get() <= 2) {
    const int moved = ::fcntl(ours.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return os_error(errno);
    ours.reset(moved);
  }
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null) return os_error(errno);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, null.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, null.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Leads a group of its own, so that a signal to the host's group does not end it too.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kScript),
                  nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return os_error(rc);
  return GroupWatchdog(std::move(ours), pid);
}

GroupWatchdog::~GroupWatchdog() { release(); }

bool GroupWatchdog::running() const {
  siginfo_t info{};
  // Not reaped here: the group's id stays ours until release().
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == EINTR;
  }
  return info.si_pid == 0;
}

void GroupWatchdog::release() {
  if (pid_ < 0) return;
  socket_.reset();
  // The group is killed from here: the watchdog may have been ended by someone else. Only
  // while the watchdog is this process's unreaped child is its id surely still the group's
  // (a forked copy of this process has no such child).
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    ::kill(-pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

}  // namespace appshell::process
