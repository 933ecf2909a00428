#pragma once
// The host's command handler: matches a page call's name against the six commands, answers
// greet at once and starts a worker task for the other five.
#include "appshell/core/ipc.hpp"
#include "appshell/runtime/worker_pool.hpp"

namespace lumenstart {

// Runs on the thread that delivers page calls, so it never waits. False for a name that
// matches no command: the call is dropped unanswered and the shell rejects it. A task posts
// exactly one reply: an argument error, or what the command's body gave back.
bool dispatch_command(appshell::WorkerPool& workers, appshell::CommandCall call);

}  // namespace lumenstart
