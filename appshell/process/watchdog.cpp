#include "appshell/process/watchdog.hpp"

#include <string>

namespace appshell::process {
namespace {

// Lines "+ID" and "-ID" list and unlist a group; the end of input means the host has gone.
constexpr const char* kScript = R"(live=' '
while read -r op; do
  case $op in
    +*) live="$live${op#+} " ;;
    -*) rest=${live#* "${op#-}" }; [ "$rest" = "$live" ] || live="${live%% "${op#-}" *} $rest" ;;
  esac
done
for id in $live; do kill -s KILL -- "-$id" 2>/dev/null; done
)";

}  // namespace

Result<GroupWatchdog> GroupWatchdog::start() {
  // In a group of its own, so that a signal to the host's group does not end it too.
  auto child = spawn(Command{.program = "/bin/sh",
                             .args = {"-c", kScript},
                             .stdin_mode = Stdio::Piped,
                             .stdout_mode = Stdio::Null,
                             .stderr_mode = Stdio::Null,
                             .own_group = true});
  if (!child) return child.error();
  return GroupWatchdog(std::move(*child));
}

GroupWatchdog::~GroupWatchdog() { release(); }

void GroupWatchdog::add(pid_t group) { send('+', group); }
void GroupWatchdog::remove(pid_t group) { send('-', group); }

void GroupWatchdog::send(char op, pid_t group) {
  if (released_ || !child_.stdin_pipe()) return;
  // A watchdog that has died cannot be helped; the host carries on without it.
  (void)write_all(child_.stdin_pipe().get(), op + std::to_string(group) + "\n");
}

void GroupWatchdog::release() {
  if (released_) return;
  released_ = true;
  (void)child_.wait();  // closes its input first
}

}  // namespace appshell::process
