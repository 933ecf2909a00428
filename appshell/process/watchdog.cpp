#include "appshell/process/watchdog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace appshell::process {
namespace {

// Lines "+ID" and "-ID" list and unlist a group; the end of input means the host has gone.
// $1 is the host's own group. Ids are checked here too, so no line can make it kill its own
// group, the host's, or every process (-1).
constexpr const char* kScript = R"(live=' '
while read -r op; do
  id=${op#?}
  case $id in ''|0*|*[!0-9]*) continue ;; esac
  [ ${#id} -le 10 ] && [ "$id" -gt 1 ] && [ "$id" != "$$" ] && [ "$id" != "$1" ] || continue
  case $op in
    +*) live="$live$id " ;;
    -*) rest=${live#* "$id" }; [ "$rest" = "$live" ] || live="${live%% "$id" *} $rest" ;;
  esac
done
for id in $live; do kill -s KILL -- "-$id" 2>/dev/null; done
)";

}  // namespace

bool killable_group(pid_t group, pid_t watchdog) {
  return group > 1 && group != watchdog && group != ::getpgrp();
}

Result<GroupWatchdog> GroupWatchdog::start() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return os_error(errno);
  Fd ours(ends[0]), theirs(ends[1]);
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
  // In a group of its own, so that a signal to the host's group does not end it too.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const std::string host = std::to_string(::getpgrp());
  char* argv[] = {const_cast<char*>("sh"),         const_cast<char*>("-c"),
                  const_cast<char*>(kScript),      const_cast<char*>("watchdog"),
                  const_cast<char*>(host.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return os_error(rc);
  return GroupWatchdog(std::move(ours), pid);
}

GroupWatchdog::~GroupWatchdog() { release(); }

bool GroupWatchdog::add(pid_t group) { return send('+', group); }
void GroupWatchdog::remove(pid_t group) { (void)send('-', group); }

bool GroupWatchdog::send(char op, pid_t group) {
  if (!killable_group(group, pid_)) return false;
  std::lock_guard lock(mutex_);
  if (!socket_) return false;
  // A watchdog that has died cannot be helped; the host carries on without it.
  (void)write_all(socket_.get(), op + std::to_string(group) + "\n");
  return true;
}

void GroupWatchdog::release() {
  {
    std::lock_guard lock(mutex_);
    if (!socket_) return;
    socket_.reset();
  }
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace appshell::process
