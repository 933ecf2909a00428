#pragma once
// Ends process groups for this process should it die without ending them itself (SIGKILL, a
// crash): nothing runs in a process killed that way, so a small shell in a group of its own
// holds the read end of a pipe, learns each group as it is added and removed, and when the
// pipe ends (this process has gone) kills every group still listed.
#include <sys/types.h>

#include <utility>

#include "appshell/base/result.hpp"
#include "appshell/process/process.hpp"

namespace appshell::process {

class GroupWatchdog {
 public:
  static Result<GroupWatchdog> start();

  GroupWatchdog(GroupWatchdog&& other) noexcept
      : child_(std::move(other.child_)), released_(std::exchange(other.released_, true)) {}
  GroupWatchdog& operator=(GroupWatchdog&&) = delete;
  // Ends the watchdog as release() does.
  ~GroupWatchdog();

  // A group to kill should this process die; remove it once its leader has been reaped, as
  // its id may then be given to another group.
  void add(pid_t group);
  void remove(pid_t group);
  // Closes the pipe as the end of this process would, and waits until the watchdog has killed
  // the groups still listed and ended.
  void release();

 private:
  explicit GroupWatchdog(Child child) : child_(std::move(child)) {}
  void send(char op, pid_t group);
  Child child_;
  bool released_ = false;
};

}  // namespace appshell::process
