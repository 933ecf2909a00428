#include "src/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>

#include "appshell/core/facility.hpp"
#include "appshell/runtime/worker_pool.hpp"
#include "src/commands.hpp"

namespace lumenstart {
namespace {

using appshell::CallArgs;
using appshell::CommandCall;
using appshell::Json;
using appshell::Result;

// Reads a command's arguments, in the order it needs them (the first error stops it), and
// runs its body.
using Body = Result<Json> (*)(const CallArgs&);

struct HostCommand {
  std::string_view name;
  bool atOnce;  // answered on the calling thread; every other command runs on a worker
  Body body;
};

Result<Json> as_text(Result<std::string> outcome) {
  if (!outcome) return outcome.error();
  return Json(std::move(*outcome));
}

// Runs the program an ArgList command names with the arguments read.
template <Result<std::string> (*run)(const ArgList&)>
Result<Json> with_args(const CallArgs& args) {
  auto list = args.strings("args");
  if (!list) return list.error();
  return as_text(run(*list));
}

template <Result<std::string> (*run)(const std::string&, const ArgList&)>
Result<Json> with_bin_and_args(const CallArgs& args) {
  auto bin = args.string("bin");
  if (!bin) return bin.error();
  auto list = args.strings("args");
  if (!list) return list.error();
  return as_text(run(*bin, *list));
}

// The longest `timeoutMs` run_wsl takes, so that the deadline it sets can be held.
constexpr std::int64_t kMostTimeoutMs = INT32_MAX;

// run_wsl with an optional `timeoutMs`: past it the child is ended and the call fails.
Result<Json> run_wsl_body(const CallArgs& args) {
  auto list = args.strings("args");
  if (!list) return list.error();
  std::optional<std::chrono::milliseconds> limit;
  if (const Json* timeout = args.optional("timeoutMs")) {
    // A whole number however the reader stored it; one beyond 64 bits is a float here.
    const std::int64_t ms = timeout->is_number_integer() ? timeout->get<std::int64_t>() : 0;
    if (ms < 1 || ms > kMostTimeoutMs) {
      return args.invalid("timeoutMs", "expected a whole number of milliseconds from 1 to " +
                                           std::to_string(kMostTimeoutMs));
    }
    limit = std::chrono::milliseconds(ms);
  }
  return as_text(run_wsl(*list, limit));
}

Result<Json> greet(const CallArgs& args) {
  auto name = args.string("name");
  if (!name) return name.error();
  return Json("Hello, " + *name + "! You've been greeted from C++!");
}

Result<Json> check_exist_body(const CallArgs& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  return Json(check_exist(*path));
}

// Rows of the same name length in the order they are compared; a name is compared by its
// length first, so a call costs at most two comparisons of its bytes.
constexpr HostCommand kCommands[] = {
    {"greet", true, &greet},
    {"run_cmd", false, &with_bin_and_args<&run_cmd>},
    {"run_wsl", false, &run_wsl_body},
    {"check_exist", false, &check_exist_body},
    {"run_cmd_show", false, &with_bin_and_args<&run_cmd_show>},
    {"run_wsl_show", false, &with_args<&run_wsl_show>},
};

}  // namespace

bool dispatch_command(appshell::WorkerPool& workers, CommandCall call) {
  const auto command =
      std::ranges::find(kCommands, std::string_view(call.commandName), &HostCommand::name);
  if (command == std::end(kCommands)) return false;
  if (command->atOnce) {
    appshell::answer(call.reply, command->body(CallArgs(call.arguments, command->name)));
    return true;
  }
  // Each command is a kind of its own: a `wsl` that hangs holds a bounded number of calls,
  // and no other command waits behind them.
  const appshell::ReplyHandle reply = call.reply;
  const bool taken = workers.spawn(command->name, [call = std::move(call), command]() mutable {
    const appshell::ReplyHandle reply = call.reply;
    appshell::settle_on_throw(reply, [&] {
      appshell::answer(reply, command->body(CallArgs(call.arguments, command->name)));
    });
  });
  if (!taken) reply.reject(appshell::too_many_calls(command->name));
  return true;
}

}  // namespace lumenstart
