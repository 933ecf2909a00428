#pragma once
// Ends process groups for this process should it die without ending them itself (SIGKILL, a
// crash): nothing runs in a process killed that way, so a small shell in a group of its own
// holds one end of a socket pair, learns each group as it is added and removed, and when the
// socket ends (this process has gone) kills every group still listed. A socket, unlike a pipe,
// cannot be opened again through /proc, so no other process can hand it a group; and it takes
// only ids above 1 that are neither its own group nor this process's.
#include <sys/types.h>

#include <mutex>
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
  // Ends the watchdog as release() does.
  ~GroupWatchdog();

  pid_t pid() const { return pid_; }
  // A group to kill should this process die; remove it once its leader has been reaped, as
  // its id may then be given to another group. False for an id it would never kill.
  bool add(pid_t group);
  void remove(pid_t group);
  // Closes the socket as the end of this process would, and waits until the watchdog has
  // killed the groups still listed and ended.
  void release();

 private:
  GroupWatchdog(Fd socket, pid_t pid) : socket_(std::move(socket)), pid_(pid) {}
  bool send(char op, pid_t group);
  std::mutex mutex_;
  Fd socket_;
  pid_t pid_ = -1;
};

// Whether the watchdog would take `group`: above 1, and neither its own group nor this
// process's.
bool killable_group(pid_t group, pid_t watchdog);

}  // namespace appshell::process
