#pragma once
// What the process layer's portable half and each platform's half share: the state kept of a
// started child, and the checks and messages of a start.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
#endif
};

// Fixed messages both platforms give.
inline constexpr std::string_view kNulMessage = "nul byte found in provided data";
inline constexpr std::string_view kNoFileNameMessage = "program path has no file name";
inline constexpr std::string_view kNotFoundMessage = "program not found";

// The arguments' part of a start's checks: an argument holding U+0000 cannot be passed.
Result<void> check_args(const std::vector<std::string>& args);

}  // namespace appshell::process
