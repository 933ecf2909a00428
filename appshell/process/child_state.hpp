#pragma once
// What the process layer keeps of a started child: its portable half reads it, and each
// platform's half fills it in.
#include <cstdint>
#include <mutex>
#include <optional>

#include "appshell/process/process.hpp"

namespace appshell::process {

struct Child::State {
  ProcessId pid{};
  std::uint32_t flags = 0;
  Handle in, out, err;  // the parent's ends of the piped streams
  // Guards the status, and with it the reaping against kill, so a reused id is never hit.
  std::mutex mutex;
  std::optional<ExitStatus> status;
#ifdef _WIN32
  Handle process;  // keeps the child's id from being reused until it is closed
#else
  bool group = false;  // leads a process group of its own
#endif
};

}  // namespace appshell::process
