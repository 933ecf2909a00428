#pragma once
// Child processes: program search, spawning with piped, null or inherited streams, waiting,
// and the one-line error texts that the page sees when a start fails.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/base/bytes.hpp"
#include "appshell/base/result.hpp"

namespace appshell::process {

// Creation flags of a Windows build. They travel in the settings so callers state their
// intent once; this build records them only, as no consoles exist here.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
inline constexpr std::uint32_t kCreateNewConsole = 0x00000010;

// An owned file descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class Stdio { Null, Piped, Inherit };

struct Command {
  std::string program;            // a bare name is searched for; a name with "/" is a path
  std::vector<std::string> args;  // each one reaches the child unchanged, as one argument
  std::uint32_t creation_flags = 0;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Piped;
  Stdio stderr_mode = Stdio::Piped;
  // The child leads a process group of its own, so that ending it ends what it started
  // (the Windows build puts such a child in a kill-on-close job object).
  bool own_group = false;
};

// How a child ended: an exit code, or the signal that ended it.
class ExitStatus {
 public:
  static ExitStatus from_wait_status(int status);
  static ExitStatus exited(int code) { return ExitStatus(false, code); }
  static ExitStatus signaled(int signal) { return ExitStatus(true, signal); }

  std::optional<int> code() const;
  std::optional<int> signal() const;
  bool success() const { return code() == 0; }
  bool operator==(const ExitStatus&) const = default;

 private:
  ExitStatus(bool signaled, int value) : signaled_(signaled), value_(value) {}
  bool signaled_ = false;
  int value_ = 0;
};

// What a finished child gave back.
struct Output {
  ExitStatus status = ExitStatus::exited(0);
  Bytes stdout_bytes;
  Bytes stderr_bytes;
};

class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  // Closes the parent's pipe ends. A child that was never waited for is reaped if it has
  // already ended, and otherwise left running.
  ~Child();

  pid_t pid() const;
  std::uint32_t creation_flags() const;
  // The parent's ends of the piped streams; invalid for a null or inherited stream.
  Fd& stdin_fd();
  Fd& stdout_fd();
  Fd& stderr_fd();

  // Closes the child's standard input (so it sees its end), then blocks until the child
  // ends. wait, try_wait and kill may run on different threads at once, and wait may be
  // called again; the pipe ends belong to one reader.
  Result<ExitStatus> wait();
  Result<std::optional<ExitStatus>> try_wait();
  // Sends `signal`, to the child's whole group when it leads one; a child already reaped is
  // left alone, so a reused id is never hit (an unreaped leader keeps its group's id ours).
  Result<void> kill(int signal);
  // Reads both pipes at the same time until both end, then waits.
  Result<Output> wait_with_output();

 private:
  friend Result<Child> spawn(const Command& command);
  struct State;
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Looks the program up, then checks the arguments, then starts the child. One child is
// created at a time across the process, and every descriptor the layer opens is
// close-on-exec, so a child inherits only its own three streams.
Result<Child> spawn(const Command& command);

// Starts `command` with its standard output and error piped, collects both whole and
// waits for the end.
Result<Output> output(Command command);

// The program that `program` names: a bare name is searched for in this executable's own
// folder, then in each non-empty PATH entry (never the working folder); a name holding "/"
// is used as it is.
Result<std::string> find_program(std::string_view program);

// Writes all of `data`. A closed reader gives an error, never a SIGPIPE.
Result<void> write_all(int fd, std::string_view data);

// The one-line error texts.
enum class ErrorKind { NotFound, PermissionDenied, InvalidInput, Uncategorized };
std::string_view kind_name(ErrorKind kind);
ErrorKind kind_of_errno(int code);
Error fixed_error(ErrorKind kind, std::string_view message);  // Error { kind: …, message: "…" }
Error os_error(int code);  // Os { code: N, kind: …, message: "…" }

}  // namespace appshell::process
