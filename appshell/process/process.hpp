#pragma once
// Child processes: program search, spawning with piped, null or inherited streams, waiting,
// and the one-line error texts that the page sees when a start fails. The platform's half
// lives in process_posix.cpp or process_windows.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/base/bytes.hpp"
#include "appshell/base/result.hpp"
#include "appshell/base/write_all.hpp"

namespace appshell::process {

// Creation flags of a Windows child; the POSIX build records them only, as no consoles exist
// there.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
inline constexpr std::uint32_t kCreateNewConsole = 0x00000010;

// What the system calls an open file or pipe end (a descriptor; a HANDLE), and a process.
using NativeHandle = FileHandle;
#ifdef _WIN32
using ProcessId = std::uint32_t;
#else
using ProcessId = int;
#endif

// An owned handle, closed when dropped.
class Handle {
 public:
  Handle() = default;
  explicit Handle(NativeHandle handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  NativeHandle get() const { return handle_; }
  bool valid() const;
  explicit operator bool() const { return valid(); }
  NativeHandle release();
  void reset(NativeHandle handle = kNone);

 private:
#ifdef _WIN32
  static constexpr NativeHandle kNone = nullptr;
#else
  static constexpr NativeHandle kNone = -1;
#endif
  NativeHandle handle_ = kNone;
};

#ifndef _WIN32
using Fd = Handle;  // the name POSIX-only code knows it by
#endif

enum class Stdio { Null, Piped, Inherit };

struct Command {
  std::string program;            // a bare name is searched for; a name with "/" is a path
  std::vector<std::string> args;  // each one reaches the child unchanged, as one argument
  std::uint32_t creation_flags = 0;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Piped;
  Stdio stderr_mode = Stdio::Piped;
  // The child, and all it starts, belongs to the page's group, which ends with this process
  // however it ends, or with end_page_group(). POSIX: one process group that a watchdog leads;
  // only a process that leaves it (setsid, setpgid) gets away. Windows: a kill-on-close job
  // that this process alone holds.
  bool page_group = false;
};

// How a child ended: an exit code, or the signal that ended it. A Windows exit code is the
// system's unsigned 32-bit value, held as int (4294967295 is -1).
class ExitStatus {
 public:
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

  ProcessId pid() const;
  std::uint32_t creation_flags() const;
  // The parent's ends of the piped streams; invalid for a null or inherited stream.
  Handle& stdin_pipe();
  Handle& stdout_pipe();
  Handle& stderr_pipe();

  // Closes the child's standard input (so it sees its end), then blocks until the child
  // ends. wait, try_wait and kill may run on different threads at once, and wait may be
  // called again; the pipe ends belong to one reader.
  Result<ExitStatus> wait();
  Result<std::optional<ExitStatus>> try_wait();
  // Ends the child alone at once: SIGKILL; on Windows TerminateProcess with exit code 1. What
  // it started ends with the page's group. A child already reaped is left alone, so a reused
  // id is never hit.
  Result<void> kill();
  // Reads both pipes at the same time until both end, then waits.
  Result<Output> wait_with_output();

 private:
  friend Result<Child> spawn(const Command& command);
  struct State;  // in child_state.hpp
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Looks the program up, then checks the arguments, then starts the child. One child is
// created at a time across the process, and only the child's own three streams are
// inherited: no child holds another's pipe ends.
Result<Child> spawn(const Command& command);

// Ends every process in the page's group now; true when there was one. The next child of
// the page starts a new group. The Windows job stays usable.
bool end_page_group();

// Starts `command` with its standard output and error piped, collects both whole and
// waits for the end.
Result<Output> output(Command command);

// The program that `program` names. A bare name is searched for: in this executable's own
// folder, (on Windows) the system folder and the Windows folder, then each non-empty PATH
// entry, never the working folder. A name holding "/" (or "\" on Windows) is a path.
Result<std::string> find_program(std::string_view program);

// Writes all of `data`. A closed reader gives an error, never a SIGPIPE.
Result<void> write_all(NativeHandle handle, std::string_view data);

// The one-line error texts.
enum class ErrorKind { NotFound, PermissionDenied, InvalidInput, Uncategorized };
std::string_view kind_name(ErrorKind kind);
ErrorKind kind_of_os_error(int code);
Error fixed_error(ErrorKind kind, std::string_view message);  // Error { kind: …, message: "…" }
Error os_error(int code);  // Os { code: N, kind: …, message: "…" } for an errno or Win32 code

}  // namespace appshell::process
