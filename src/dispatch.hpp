#pragma once
// The host's command handler: matches a page call's name, answers greet at once and starts
// a worker task for the other five commands.
#include <string>
#include <string_view>

#include "appshell/core/ipc.hpp"
#include "appshell/runtime/worker_pool.hpp"

namespace lumenstart {

// Runs on the thread that delivers page calls, so it never waits. False for a name that
// matches no command: the call is dropped unanswered and the shell rejects it.
bool dispatch_command(appshell::WorkerPool& workers, appshell::CommandCall call);

// The tasks, each posting exactly one reply.
void run_wsl_task(appshell::CommandCall call);
void run_wsl_show_task(appshell::CommandCall call);
void run_cmd_task(appshell::CommandCall call);
void run_cmd_show_task(appshell::CommandCall call);
void check_exist_task(appshell::CommandCall call);

}  // namespace lumenstart
