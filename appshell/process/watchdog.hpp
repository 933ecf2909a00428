#pragma once
// Ends a process group for this process should it die without ending it itself (SIGKILL, a
// crash): nothing runs in a process killed that way, so a small shell leads the group and
// holds one end of a socket pair; when the socket ends (this process has gone) it kills its
// whole group, itself included. Children join the group as they are created, so none is ever
// outside it, and a background process whose parent has ended stays in it too. The group's id
// cannot go to another group while the watchdog is unreaped: it leads the group and is this
// process's child. A socket, unlike a pipe, cannot be opened again through /proc.
#include <sys/types.h>

#include <utility>

#include "appshell/base/result.hpp"
#include "appshell/process/process.hpp"

namespace appshell::process {

class GroupWatchdog {
 public:
  static Result<GroupWatchdog> start();

  GroupWatchdog(GroupWatchdog&& other) noexcept
      : socket_(std::move(other.socket_)), pid_(std::exchange(other.pid_, -1)) {}
  GroupWatchdog& operator=(GroupWatchdog&&) = delete;
  GroupWatchdog(const GroupWatchdog&) = delete;
  GroupWatchdog& operator=(const GroupWatchdog&) = delete;
  // Ends the group as release() does.
  ~GroupWatchdog();

  // The watchdog's pid, which is the group's id.
  pid_t group() const { return pid_; }
  // False once the watchdog has ended (someone killed it): its group is then unwatched.
  bool running() const;
  // Kills the whole group, the watchdog included, and reaps the watchdog. Not thread-safe:
  // the owner keeps children from joining meanwhile.
  void release();

 private:
  GroupWatchdog(Fd socket, pid_t pid) : socket_(std::move(socket)), pid_(pid) {}
  Fd socket_;
  pid_t pid_ = -1;
};

}  // namespace appshell::process
