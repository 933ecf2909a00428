#pragma once
// What the shell facility does its own way on each platform (shell_facility_posix.cpp,
// shell_facility_windows.cpp): how the children the page starts are held so that none
// outlives the host, how a child's two pipes are read, and how an address reaches the
// system's handler.
#include <memory>
#include <string>
#include <string_view>

#include "appshell/base/result.hpp"
#include "appshell/process/process.hpp"

namespace appshell::shell_platform {

// Where a child's output goes as it is read. The calls for one child never overlap.
class PipeSink {
 public:
  virtual ~PipeSink() = default;
  // Stream 0 is standard output, 1 standard error.
  virtual void data(int stream, std::string_view bytes) = 0;
  virtual void failed(std::string message) = 0;
  // Once for each stream, after its last data (or its failure).
  virtual void end(int stream) = 0;
};

// Reads the pipes of the children the page starts. Each is started in the page's group,
// which the process layer ends with the host (POSIX: its watchdog's process group; Windows:
// its kill-on-close job).
class Children {
 public:
  Children();
  ~Children();
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Reads both pipes, each until its end, unless stop() comes first; false when it did.
  bool read(process::Handle& out, process::Handle& err, PipeSink& sink);
  // At shut-down, once the tracked children have been killed: ends every read under way.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Hands a web address to the system's default handler.
Result<void> open_address(const std::string& address);

}  // namespace appshell::shell_platform
