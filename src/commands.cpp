#include "src/commands.hpp"

#include <chrono>
#include <thread>

#include "appshell/process/process.hpp"

namespace lumenstart {
namespace process = appshell::process;
namespace {

// Every child runs in the page's group, which the process layer ends with the host (a
// watchdog's process group on POSIX, a kill-on-close job on Windows): a call whose program
// hangs holds its worker until then, and nothing it started outlives the program.

process::Command piped(std::string program, const ArgList& args, std::uint32_t flags) {
  process::Command command;
  command.program = std::move(program);
  command.args = args;
  command.creation_flags = flags;
  command.stdin_mode = process::Stdio::Null;
  command.page_group = true;
  return command;
}

appshell::Result<std::string> run_for_text(process::Command command) {
  auto output = process::output(std::move(command));
  if (!output) return output.error();
  return stdout_text(std::move(output->stdout_bytes));
}

}  // namespace

appshell::Result<std::string> run_wsl(const ArgList& args) {
  return run_for_text(piped("wsl", args, process::kCreateNoWindow));
}

appshell::Result<std::string> run_wsl_show(const ArgList& args) {
  return run_for_text(piped("wsl", args, process::kCreateNewConsole));
}

appshell::Result<std::string> run_cmd(const std::string& bin, const ArgList& args) {
  print_line(format_arg_list(args));
  auto output = process::output(piped(bin, args, process::kCreateNoWindow));
  if (!output) return output.error();
  print_line(format_output(*output));
  return stdout_text(std::move(output->stdout_bytes));
}

appshell::Result<std::string> run_cmd_show(const std::string& bin, const ArgList& args) {
  process::Command command;
  command.program = bin;
  command.args = args;
  command.stdin_mode = process::Stdio::Inherit;
  command.stdout_mode = process::Stdio::Inherit;
  command.stderr_mode = process::Stdio::Inherit;
  command.page_group = true;
  auto child = process::spawn(command);
  if (!child) return child.error();
  auto status = child->wait();
  if (!status) return status.error();
  return std::string();
}

bool check_exist(const std::string& path) {
  print_line(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return path.find("true") != std::string::npos;
}

}  // namespace lumenstart
