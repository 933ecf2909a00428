#include "src/dispatch.hpp"

#include <utility>

#include "appshell/core/facility.hpp"
#include "src/commands.hpp"

namespace lumenstart {
namespace {

using appshell::CommandCall;
using appshell::Json;
using appshell::Result;

// The JSON reader's wording for a value of the wrong kind.
std::string type_mismatch(std::string_view wanted, const Json& found) {
  std::string text = "[json.exception.type_error.302] type must be ";
  text += wanted;
  text += ", but is ";
  text += found.type_name();
  return text;
}

Result<std::string> read_string(const CommandCall& call, std::string_view command,
                                std::string_view key) {
  auto value = appshell::find_arg(call.arguments, command, key);
  if (!value) return value.error();
  const Json& v = **value;
  if (!v.is_string()) {
    return appshell::make_error(
        appshell::invalid_args_text(command, key, type_mismatch("string", v)));
  }
  return v.get<std::string>();
}

Result<ArgList> read_arg_list(const CommandCall& call, std::string_view command) {
  auto value = appshell::find_arg(call.arguments, command, "args");
  if (!value) return value.error();
  const Json& v = **value;
  if (!v.is_array()) {
    return appshell::make_error(
        appshell::invalid_args_text(command, "args", type_mismatch("array", v)));
  }
  ArgList args;
  args.reserve(v.size());
  for (const Json& element : v) {
    if (!element.is_string()) {
      return appshell::make_error(
          appshell::invalid_args_text(command, "args", type_mismatch("string", element)));
    }
    args.push_back(element.get<std::string>());
  }
  return args;
}

void post_text(const CommandCall& call, Result<std::string> result) {
  if (result) {
    call.reply.resolve(Json(std::move(*result)));
  } else {
    call.reply.reject(Json(result.error().message));
  }
}

void greet(const CommandCall& call) {
  auto name = read_string(call, "greet", "name");
  if (!name) {
    call.reply.reject(Json(name.error().message));
    return;
  }
  call.reply.resolve(Json("Hello, " + *name + "! You've been greeted from C++!"));
}

bool start(appshell::WorkerPool& workers, CommandCall call, void (*task)(CommandCall)) {
  workers.spawn([call = std::move(call), task]() mutable {
    const appshell::ReplyHandle reply = call.reply;
    appshell::settle_on_throw(reply, [&] { task(std::move(call)); });
  });
  return true;
}

}  // namespace

bool dispatch_command(appshell::WorkerPool& workers, CommandCall call) {
  const std::string& name = call.commandName;
  switch (name.size()) {
    case 5:
      if (name == "greet") {
        greet(call);
        return true;
      }
      break;
    case 7:
      if (name == "run_cmd") return start(workers, std::move(call), run_cmd_task);
      if (name == "run_wsl") return start(workers, std::move(call), run_wsl_task);
      break;
    case 11:
      if (name == "check_exist") return start(workers, std::move(call), check_exist_task);
      break;
    case 12:
      if (name == "run_cmd_show") return start(workers, std::move(call), run_cmd_show_task);
      if (name == "run_wsl_show") return start(workers, std::move(call), run_wsl_show_task);
      break;
    default:
      break;
  }
  return false;
}

void run_wsl_task(CommandCall call) {
  auto args = read_arg_list(call, "run_wsl");
  if (!args) return post_text(call, args.error());
  post_text(call, run_wsl(*args));
}

void run_wsl_show_task(CommandCall call) {
  auto args = read_arg_list(call, "run_wsl_show");
  if (!args) return post_text(call, args.error());
  post_text(call, run_wsl_show(*args));
}

void run_cmd_task(CommandCall call) {
  auto bin = read_string(call, "run_cmd", "bin");
  if (!bin) return post_text(call, bin.error());
  auto args = read_arg_list(call, "run_cmd");
  if (!args) return post_text(call, args.error());
  post_text(call, run_cmd(*bin, *args));
}

void run_cmd_show_task(CommandCall call) {
  auto bin = read_string(call, "run_cmd_show", "bin");
  if (!bin) return post_text(call, bin.error());
  auto args = read_arg_list(call, "run_cmd_show");
  if (!args) return post_text(call, args.error());
  post_text(call, run_cmd_show(*bin, *args));
}

void check_exist_task(CommandCall call) {
  auto path = read_string(call, "check_exist", "path");
  if (!path) return post_text(call, path.error());
  call.reply.resolve(Json(check_exist(*path)));
}

}  // namespace lumenstart
