// The process layer's portable half: exit statuses, the collecting run and the error texts.
#include "appshell/process/process.hpp"

#include <string>

#include "appshell/base/debug_text.hpp"
#include "appshell/base/os_error.hpp"
#include "appshell/process/child_state.hpp"

namespace appshell::process {

Handle& Handle::operator=(Handle&& other) noexcept {
  // The self-move guard stops reset from closing the very handle it is about to take.
  if (this != &other) reset(other.release());
  return *this;
}

NativeHandle Handle::release() {
  const NativeHandle handle = handle_;
  handle_ = kNone;
  return handle;
}

// A status holds either a code or a signal, never both. A signalled child therefore has no code
// and is never a success().
std::optional<int> ExitStatus::code() const {
  if (signaled_) return std::nullopt;
  return value_;
}

std::optional<int> ExitStatus::signal() const {
  if (!signaled_) return std::nullopt;
  return value_;
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;

ProcessId Child::pid() const { return state_->pid; }
std::uint32_t Child::creation_flags() const { return state_->flags; }
Handle& Child::stdin_pipe() { return state_->in; }
Handle& Child::stdout_pipe() { return state_->out; }
Handle& Child::stderr_pipe() { return state_->err; }

Result<Output> output(Command command, std::optional<std::chrono::milliseconds> limit) {
  // Both outputs are forced to Piped whatever the caller set, while stdin keeps its mode.
  command.stdout_mode = Stdio::Piped;
  command.stderr_mode = Stdio::Piped;
  auto child = spawn(command);
  if (!child) return child.error();
  return child->wait_with_output(limit);
}

// The first argument holding a NUL fails with InvalidInput; an empty list passes.
Result<void> check_args(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      return fixed_error(ErrorKind::InvalidInput, kNulMessage);
    }
  }
  return {};
}

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::PermissionDenied:
      return "PermissionDenied";
    case ErrorKind::InvalidInput:
      return "InvalidInput";
    case ErrorKind::TimedOut:
      return "TimedOut";
    case ErrorKind::Uncategorized:
      break;
  }
  return "Uncategorized";
}

ErrorKind kind_of_os_error(int code) {
  // Any OS kind other than NotFound or PermissionDenied becomes Uncategorized.
  switch (os_error_kind(code)) {
    case OsErrorKind::NotFound:
      return ErrorKind::NotFound;
    case OsErrorKind::PermissionDenied:
      return ErrorKind::PermissionDenied;
    case OsErrorKind::Uncategorized:
      break;
  }
  return ErrorKind::Uncategorized;
}

Error fixed_error(ErrorKind kind, std::string_view message) {
  // For example, InvalidInput with kNotFoundMessage gives "Error { kind: InvalidInput, message: "
  // followed by the message as debug_quoted renders it, then " }".
  std::string text = "Error { kind: ";
  text += kind_name(kind);
  text += ", message: ";
  text += debug_quoted(message);
  text += " }";
  return make_error(std::move(text));
}

// The code shows in decimal as written, next to its mapped kind and the system's own message text.
Error os_error(int code) {
  const std::string message = os_error_message(code);
  std::string text = "Os { code: ";
  text += std::to_string(code);
  text += ", kind: ";
  text += kind_name(kind_of_os_error(code));
  text += ", message: ";
  text += debug_quoted(message);
  text += " }";
  return make_error(std::move(text));
}

Error time_limit_error(std::chrono::milliseconds limit) {
  // For example, a limit of 1500 ms gives the message "program did not end within 1500 ms" under
  // kind TimedOut.
  return fixed_error(ErrorKind::TimedOut,
                     "program did not end within " + std::to_string(limit.count()) + " ms");
}

Result<void> write_all(NativeHandle handle, std::string_view data) {
  // A non-zero code from the writer becomes an Os error; 0 means every byte was written.
  if (const int err = appshell::write_all_no_sigpipe(handle, data); err != 0) return os_error(err);
  return {};
}

}  // namespace appshell::process
