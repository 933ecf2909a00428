// A page command's arguments as any JSON value: every command reads them, answers exactly
// once and never fails in another way. No program can start: PATH is an empty folder and
// run_cmd's program name is replaced by one that exists nowhere.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/core/facility.hpp"
#include "appshell/process/process.hpp"
#include "src/dispatch.hpp"

namespace {

using appshell::Json;

constexpr std::string_view kAbsentProgram = "lumenstart-fuzz-no-such-program";

void require(bool ok) {
  if (!ok) std::abort();
}

struct Replies {
  std::atomic<int> count{0};
  appshell::CommandReply last;
};

struct Pending {
  std::string name;
  std::shared_ptr<Replies> replies = std::make_shared<Replies>();
};

appshell::CommandCall make_call(const std::string& name, Json arguments, const Pending& p) {
  appshell::CommandCall call;
  call.commandName = name;
  call.arguments = std::move(arguments);
  call.reply.commandName = name;
  call.reply.responder =
      std::make_shared<appshell::Responder>([r = p.replies](appshell::CommandReply reply) {
        r->last = std::move(reply);
        r->count.fetch_add(1);
      });
  return call;
}

bool has_string(const Json& arguments, const char* key) {
  if (!arguments.is_object()) return false;
  const auto found = arguments.find(key);
  return found != arguments.end() && found->is_string();
}

bool starts_with(const Json& value, std::string_view prefix) {
  return value.is_string() && value.get_ref<const std::string&>().starts_with(prefix);
}

std::string argument_error(std::string_view key, std::string_view command) {
  return appshell::invalid_args_text(command, key, "");
}

void check_reply(const Pending& p) {
  require(p.replies->count.load() == 1);
  const appshell::CommandReply& r = p.replies->last;
  if (p.name == "greet") {
    require(starts_with(r.value, r.ok ? "Hello, " : argument_error("name", p.name)));
    return;
  }
  // No program can be found, and check_exist is only called here with bad arguments.
  require(!r.ok);
  require(r.value.is_string());
  if (p.name == "check_exist") require(starts_with(r.value, argument_error("path", p.name)));
}

// The argument readers every command uses, on every key of the value.
void read_facility_args(const Json& arguments) {
  const appshell::Payload payload = arguments;
  const appshell::CallArgs args(payload, "fuzz");
  std::vector<std::string> keys = {"name", "path", "args", "bin"};
  if (arguments.is_object()) {
    for (const auto& item : arguments.items()) keys.push_back(item.key());
  }
  for (const std::string& key : keys) {
    auto value = args.required(key);
    const bool present = arguments.is_object() && arguments.contains(key);
    require(value.ok() == present);
    require((args.optional(key) != nullptr) == (present && !arguments[key].is_null()));
    if (!value) {
      require(value.error().message.starts_with("invalid args `" + key + "` for command `fuzz`: "));
      continue;
    }
    require(**value == arguments[key]);
    if (const auto id = appshell::channel_id(**value)) {
      const auto& text = (*value)->get_ref<const std::string&>();
      require(text.starts_with("__CHANNEL__:"));
      require(text.find_first_not_of("0123456789", 12) == std::string::npos);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An empty folder as the whole search path, and nothing the commands print on screen.
  static std::string empty_dir = [] {
    std::string templ = "/tmp/lumenstart-fuzz-path-XXXXXX";
    require(::mkdtemp(templ.data()) != nullptr);
    return templ;
  }();
  std::atexit([] { ::rmdir(empty_dir.c_str()); });
  require(::setenv("PATH", empty_dir.c_str(), 1) == 0);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  require(null_fd >= 0 && ::dup2(null_fd, STDOUT_FILENO) == STDOUT_FILENO);
  ::close(null_fd);
  require(!appshell::process::find_program("wsl").ok());
  require(!appshell::process::find_program(kAbsentProgram).ok());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json arguments = Json::parse(data, data + size, nullptr, false);
  if (arguments.is_discarded()) return 0;
  static appshell::WorkerPool workers(4);

  std::vector<Pending> pending;
  for (const char* name :
       {"greet", "run_wsl", "run_wsl_show", "run_cmd", "run_cmd_show", "check_exist"}) {
    const std::string command = name;
    Json args = arguments;
    if (command.starts_with("run_cmd") && has_string(args, "bin")) args["bin"] = kAbsentProgram;
    // A readable path only waits and prints; the fuzzer wants the reading.
    if (command == "check_exist" && has_string(args, "path")) continue;
    Pending p{command};
    require(lumenstart::dispatch_command(workers, make_call(command, std::move(args), p)));
    pending.push_back(std::move(p));
  }
  // A name that matches no command is given back unanswered.
  Pending unknown{"greet_"};
  require(!lumenstart::dispatch_command(workers, make_call(unknown.name, arguments, unknown)));

  require(workers.wait_idle(std::chrono::seconds(30)));
  for (const Pending& p : pending) check_reply(p);
  require(unknown.replies->count.load() == 0);

  read_facility_args(arguments);
  return 0;
}
