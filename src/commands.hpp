#pragma once
// The bodies of the page commands that run a child or answer a test on their argument.
// Each blocks its calling worker until done.
#include <chrono>
#include <optional>
#include <string>

#include "appshell/base/result.hpp"
#include "src/text.hpp"

namespace lumenstart {

// "wsl" with `args`, no window of its own; the trimmed standard output. With a limit, a
// child that has not ended within it is ended and the call fails with a text naming it.
appshell::Result<std::string> run_wsl(const ArgList& args,
                                      std::optional<std::chrono::milliseconds> limit = {});
// The same with a console of its own; the output still comes back through the pipes.
appshell::Result<std::string> run_wsl_show(const ArgList& args);
// Prints `args`, runs `bin`, prints the whole output record; the trimmed standard output.
appshell::Result<std::string> run_cmd(const std::string& bin, const ArgList& args);
// Runs `bin` on the host's own standard streams; the empty text.
appshell::Result<std::string> run_cmd_show(const std::string& bin, const ArgList& args);
// Prints `path`, pauses 100 ms; true when `path` holds "true".
bool check_exist(const std::string& path);

}  // namespace lumenstart
