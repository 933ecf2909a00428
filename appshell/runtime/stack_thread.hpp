#pragma once
// A named thread with a stack of a chosen size, started and joined in one call: for work that
// needs more stack than the main thread has (1 MiB on Windows).
#include <cstddef>

#include "appshell/base/result.hpp"
#include "appshell/base/unique_function.hpp"

namespace appshell {

// Runs `body` on a new thread named `name` (at most 15 characters) whose stack reserves
// `stack_size` bytes, and waits for it to end. The error is the system's description when the
// thread cannot be started; `body` then has not run.
Result<void> run_on_stack_thread(std::size_t stack_size, const char* name,
                                 UniqueFunction<void()> body);

}  // namespace appshell
