#include "appshell/facilities/shell_facility.hpp"

#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <regex>
#include <thread>
#include <utility>

#include "appshell/base/utf8.hpp"
#include "appshell/facilities/shell_facility_platform.hpp"
#include "appshell/page_scripts.hpp"
#include "appshell/runtime/worker_pool.hpp"

namespace appshell {

namespace {

// A child's events go to the page in batches of at most these many lines or bytes, and at
// most kMaxDeliveries batches are on their way at once: while the page has not taken them,
// the reader waits, the child's pipe fills, and the child waits in its write. So whatever a
// child prints, the host holds a bounded amount of it.
constexpr std::size_t kBatchLines = 8192;
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr int kMaxDeliveries = 4;
// A line that grows past this without its end goes out in pieces of at most this size.
constexpr std::size_t kMaxLine = 1024 * 1024;
// Spawned children whose output is still read, each with a reader thread and its pipes: as
// many as one kind of call may have running and waiting.
constexpr std::size_t kMostSpawned = WorkerPool::kKindRunning + WorkerPool::kKindWaiting;
constexpr std::string_view kSpawnKind = "plugin:shell|spawn";

// The deliveries of one child's events that the page has not taken yet.
struct Flow {
  std::mutex mutex;
  std::condition_variable changed;
  int underway = 0;
  bool cancelled = false;  // the application exits: nobody waits for the page any more

  void cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
    changed.notify_all();
  }
};

}  // namespace

struct ShellFacility::Tracked {
  explicit Tracked(process::Child c) : child(std::move(c)), pid(child.pid()) {}
  process::Child child;
  process::ProcessId pid;
  process::Handle out;
  process::Handle err;
  WebviewHandle page;
  std::uint32_t channel = 0;
  std::shared_ptr<Flow> flow = std::make_shared<Flow>();
  std::thread thread;
  std::atomic<bool> done{false};
};

namespace {

// None, a single text, or a list of texts.
Result<std::vector<std::string>> args_arg(const CallArgs& args) {
  std::vector<std::string> list;
  const Json* value = args.optional("args");
  if (!value) return list;
  if (value->is_string()) {
    list.push_back(value->get<std::string>());
    return list;
  }
  if (!value->is_array()) return args.invalid("args", "expected a string or a list of strings");
  for (const auto& item : *value) {
    if (!item.is_string()) return args.invalid("args", "expected strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<bool> sidecar_option(const CallArgs& args) {
  const Json* options = args.optional("options");
  if (!options) return false;
  if (!options->is_object()) return args.invalid("options", "expected an object");
  auto it = options->find("sidecar");
  if (it == options->end() || it->is_null()) return false;
  if (!it->is_boolean()) return args.invalid("options", "sidecar is no boolean");
  return it->get<bool>();
}

// The program and arguments of an execute or spawn, checked against the call's scopes.
Result<ScopedRun> scoped_run(App& app, const FacilityCall& call) {
  const CallArgs args = call.args();
  auto program = args.string("program", "expected a string");
  if (!program) return program.error();
  auto list = args_arg(args);
  if (!list) return list.error();
  auto sidecar = sidecar_option(args);
  if (!sidecar) return sidecar.error();
  ResolvedScopes scopes;
  if (const auto* checker = app.context().accessChecker.get()) {
    scopes = checker->scopes(call.grants, "shell");
  }
  return resolve_scoped_command(scopes, *program, *list, *sidecar);
}

// An execute's lane: its scoped command and first two arguments, so that calls of a program
// that hangs hold back no other program, such as the one that would end it.
std::string execute_lane(const FacilityCall& call) {
  const CallArgs args = call.args();
  auto program = args.string("program", "expected a string");
  auto list = args_arg(args);
  if (!program || !list) return {};
  std::string lane = *program;
  for (std::size_t i = 0; i < list->size() && i < 2; ++i) lane += " " + (*list)[i];
  return lane;
}

Json exit_json(const process::ExitStatus& status) {
  Json exit = Json::object();
  auto code = status.code();
  auto signal = status.signal();
  exit["code"] = code ? Json(*code) : Json(nullptr);
  exit["signal"] = signal ? Json(*signal) : Json(nullptr);
  return exit;
}

bool arg_allowed(const Json& rule, const std::string& arg) {
  if (rule.is_string()) return rule.get_ref<const std::string&>() == arg;
  if (!rule.is_object()) return false;
  auto validator = rule.find("validator");
  if (validator == rule.end() || !validator->is_string()) return false;
  auto raw = rule.find("raw");
  const bool asWritten = raw != rule.end() && raw->is_boolean() && raw->get<bool>();
  try {
    std::regex pattern(validator->get<std::string>());
    return asWritten ? std::regex_search(arg, pattern) : std::regex_match(arg, pattern);
  } catch (const std::regex_error&) {
    return false;  // a pattern that does not compile admits nothing
  }
}

bool is_address(std::string_view path) {
  auto scheme_end = path.find(':');
  if (scheme_end == std::string_view::npos) return false;
  std::string scheme(path.substr(0, scheme_end));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = path.substr(scheme_end + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return (scheme == "mailto" || scheme == "tel") && !rest.empty();
}

// A child's output, cut into lines, sent on its channel in batches: "Stdout" and "Stderr"
// events, then at the end "Terminated" or "Error".
class ChannelEvents final : public shell_platform::PipeSink {
 public:
  ChannelEvents(App& app, const WebviewHandle& page, std::uint32_t channel,
                std::shared_ptr<Flow> flow, const std::atomic<bool>& stopping)
      : app_(app), page_(page), channel_(channel), flow_(std::move(flow)), stopping_(stopping) {}

  void data(int stream, std::string_view bytes) override {
    const char* event = kEvents[stream];
    std::string& pending = pending_[stream];
    pending.append(bytes);
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      send(event, utf8::lossy(pending.substr(start, end - start)));
      start = end + 1;
    }
    while (pending.size() - start > kMaxLine) {
      const std::size_t piece = utf8::char_start(std::string_view(pending).substr(start), kMaxLine);
      send(event, utf8::lossy(pending.substr(start, piece)));
      start += piece;
    }
    pending.erase(0, start);
    flush();
  }
  void failed(std::string message) override { send("Error", std::move(message)); }
  void end(int stream) override {
    std::string& pending = pending_[stream];
    if (!pending.empty()) send(kEvents[stream], utf8::lossy(std::move(pending)));
    pending.clear();
    flush();
  }

  void send(std::string_view event, Json payload) {
    if (stopping_) return;
    batchBytes_ += payload.is_string() ? payload.get_ref<const std::string&>().size() : 0;
    batch_.push_back(Json{{"event", event}, {"payload", std::move(payload)}});
    if (batch_.size() >= kBatchLines || batchBytes_ >= kBatchBytes) flush();
  }
  // Hands the batch to the page once fewer than kMaxDeliveries are under way.
  void flush() {
    if (batch_.empty()) return;
    std::vector<Json> messages = std::move(batch_);
    batch_.clear();
    batchBytes_ = 0;
    {
      std::unique_lock lock(flow_->mutex);
      flow_->changed.wait(lock,
                          [&] { return flow_->underway < kMaxDeliveries || flow_->cancelled; });
      if (flow_->cancelled) return;  // the page is going away with the application
      ++flow_->underway;
    }
    app_.send_channel_batch(page_, channel_, std::move(messages), [flow = flow_] {
      std::lock_guard lock(flow->mutex);
      --flow->underway;
      flow->changed.notify_all();
    });
  }

 private:
  static constexpr const char* kEvents[2] = {"Stdout", "Stderr"};
  App& app_;
  const WebviewHandle& page_;
  std::uint32_t channel_;
  std::shared_ptr<Flow> flow_;
  const std::atomic<bool>& stopping_;
  std::array<std::string, 2> pending_;
  std::vector<Json> batch_;
  std::size_t batchBytes_ = 0;
};

}  // namespace

Result<ScopedRun> resolve_scoped_command(const ResolvedScopes& scopes, std::string_view name,
                                         const std::vector<std::string>& args, bool sidecar) {
  const Json* entry = nullptr;
  auto search = [&](const ScopeLists* scope) {
    if (!scope || entry) return;
    for (const auto& candidate : scope->allow) {
      if (!candidate.is_object()) continue;
      auto n = candidate.find("name");
      if (n != candidate.end() && n->is_string() && n->get_ref<const std::string&>() == name) {
        entry = &candidate;
        return;
      }
    }
  };
  for (const auto* scope : scopes.command) search(scope);
  search(scopes.global);
  if (!entry) return make_error("Scoped command " + std::string(name) + " not found");

  auto flag = entry->find("sidecar");
  const bool entrySidecar = flag != entry->end() && flag->is_boolean() && flag->get<bool>();
  if (entrySidecar != sidecar) {
    return make_error("The scoped command was called with the improper sidecar flag set");
  }
  auto cmd = entry->find("cmd");
  if (cmd == entry->end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return make_error("Scoped command " + std::string(name) + " names no program");
  }

  // `args` true passes anything; a list fixes each position; anything else allows none.
  auto rules = entry->find("args");
  const bool any = rules != entry->end() && rules->is_boolean() && rules->get<bool>();
  if (!any) {
    const std::size_t count = rules != entry->end() && rules->is_array() ? rules->size() : 0;
    bool fits = args.size() == count;
    for (std::size_t i = 0; fits && i < count; ++i) fits = arg_allowed((*rules)[i], args[i]);
    if (!fits) {
      return make_error("Scoped command " + std::string(name) +
                        " was called with arguments its scope does not allow");
    }
  }
  return ScopedRun{cmd->get<std::string>(), args};
}

Result<std::string> address_to_open(std::string_view path) {
  if (!is_address(path)) {
    return make_error("Refused to open " + std::string(path) +
                      ": only http, https, mailto and tel addresses are opened");
  }
  // What a URL holds as it is (RFC 3986's unreserved and reserved characters). Everything
  // else, a "%" that starts no escape included, is percent-encoded: so no quote, blank or
  // control character can end the address on the handler's command line, and no "%" can
  // reach the system as anything but an escape.
  static constexpr std::string_view kKept =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=";
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string address;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool escape = c == '%' && i + 2 < path.size() && hex(path[i + 1]) && hex(path[i + 2]);
    if (escape || kKept.find(c) != std::string_view::npos) {
      address += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 15];
    }
  }
  if (address.size() > kMaxAddress) {
    return make_error("Refused to open an address of " + std::to_string(address.size()) +
                      " characters: at most " + std::to_string(kMaxAddress) + " are opened");
  }
  return address;
}

ShellFacility::ShellFacility()
    : Facility({
          {"execute", AnswerOnPool(execute), execute_lane},
          {"spawn",
           AnswerOnPool([this](App& app, const FacilityCall& call) { return spawn(app, call); })},
          {"kill", AnswerNow([this](App&, const FacilityCall& call) { return kill(call); })},
          {"open", AnswerOnPool(open)},
      }),
      held_(std::make_unique<shell_platform::Children>()) {}

ShellFacility::~ShellFacility() { shutdown(); }

std::vector<std::string> ShellFacility::page_scripts() const {
  return {std::string(page_scripts::link_handling)};
}

void ShellFacility::on_exit(App&) { shutdown(); }

void ShellFacility::on_page_gone(App&) {
  std::lock_guard lock(mutex_);
  // Their group has been ended, so their pipes close and their readers end; nothing more
  // goes to a page that is not there.
  for (auto& [pid, t] : children_) {
    (void)t->child.kill();
    t->flow->cancel();
  }
  children_.clear();
}

std::vector<process::ProcessId> ShellFacility::tracked() const {
  std::lock_guard lock(mutex_);
  std::vector<process::ProcessId> pids;
  for (const auto& [pid, child] : children_) pids.push_back(pid);
  return pids;
}

Result<FacilityWork> ShellFacility::execute(App& app, const FacilityCall& call) {
  auto run = scoped_run(app, call);
  if (!run) return run.error();
  return FacilityWork([run = std::move(*run)](const ReplyHandle& reply) {
    process::Command command{.program = run.program,
                             .args = run.args,
                             .creation_flags = process::kCreateNoWindow,
                             .stdin_mode = process::Stdio::Null,
                             .page_group = true};
    auto output = process::output(std::move(command));
    if (!output) {
      reply.reject(output.error().message);
      return;
    }
    std::string out = std::move(output->stdout_bytes);
    std::string err = std::move(output->stderr_bytes);
    if (!utf8::is_valid(out) || !utf8::is_valid(err)) {
      reply.reject("the output of " + run.program + " is not valid UTF-8");
      return;
    }
    Json result = exit_json(output->status);
    result["stdout"] = std::move(out);
    result["stderr"] = std::move(err);
    reply.resolve(std::move(result));
  });
}

Result<FacilityWork> ShellFacility::spawn(App& app, const FacilityCall& call) {
  auto run = scoped_run(app, call);
  if (!run) return run.error();
  const CallArgs args = call.args();
  auto onEvent = args.required("onEvent");
  if (!onEvent) return onEvent.error();
  auto channel = channel_id(**onEvent);
  if (!channel) return args.invalid("onEvent", "expected a channel");
  return FacilityWork([this, &app, run = std::move(*run), page = call.source,
                       id = *channel](const ReplyHandle& reply) {
    process::Command command{.program = run.program,
                             .args = run.args,
                             .creation_flags = process::kCreateNoWindow,
                             .stdin_mode = process::Stdio::Piped,
                             .stdout_mode = process::Stdio::Piped,
                             .stderr_mode = process::Stdio::Piped,
                             .page_group = true};
    {
      std::lock_guard lock(mutex_);
      if (reading_ >= kMostSpawned) {
        reply.reject(too_many_calls(kSpawnKind));
        return;
      }
      ++reading_;
    }
    auto child = process::spawn(command);
    if (!child) {
      std::lock_guard lock(mutex_);
      --reading_;
      reply.reject(child.error().message);
      return;
    }
    watch(app, std::move(*child), page, id, reply);
  });
}

void ShellFacility::watch(App& app, process::Child child, const WebviewHandle& page,
                          std::uint32_t channel, const ReplyHandle& reply) {
  auto tracked = std::make_shared<Tracked>(std::move(child));
  tracked->out = std::move(tracked->child.stdout_pipe());
  tracked->err = std::move(tracked->child.stderr_pipe());
  tracked->page = page;
  tracked->channel = channel;

  std::lock_guard lock(mutex_);
  if (stopping_) {
    --reading_;
    (void)tracked->child.kill();
    (void)tracked->child.wait();
    reply.reject("the application is exiting");
    return;
  }
  // Join the readers of children that have ended since the last spawn.
  std::erase_if(watched_, [](const std::shared_ptr<Tracked>& t) {
    if (!t->done.load()) return false;
    t->thread.join();
    return true;
  });
  // The reply goes out before the first event, so the page knows the pid first.
  reply.resolve(Json{{"pid", tracked->pid}});
  children_.insert_or_assign(tracked->pid, tracked);
  watched_.push_back(tracked);
  tracked->thread = std::thread([this, &app, t = tracked.get()] { monitor(app, *t); });
}

void ShellFacility::monitor(App& app, Tracked& t) {
  ChannelEvents events(app, t.page, t.channel, t.flow, stopping_);
  // Stopped at shut-down: what is left unread goes nowhere.
  if (!held_->read(t.out, t.err, events)) (void)t.child.kill();
  auto status = t.child.wait();
  {
    std::lock_guard lock(mutex_);
    // The page may spawn again as soon as it hears of the end.
    --reading_;
    if (auto it = children_.find(t.pid); it != children_.end() && it->second.get() == &t) {
      children_.erase(it);
    }
  }
  if (status) {
    events.send("Terminated", exit_json(*status));
  } else {
    events.send("Error", status.error().message);
  }
  events.flush();
  t.done = true;
}

Result<Json> ShellFacility::kill(const FacilityCall& call) {
  const CallArgs args = call.args();
  auto found = args.required("pid");
  if (!found) return found.error();
  const Json& pid = **found;
  if (!pid.is_number_integer()) return args.invalid("pid", "expected a process id");
  std::lock_guard lock(mutex_);
  auto it = children_.find(static_cast<process::ProcessId>(pid.get<std::int64_t>()));
  if (it == children_.end() || it->first != pid.get<std::int64_t>()) {
    return make_error("no such child process: " + pid.dump());
  }
  if (auto r = it->second->child.kill(); !r) return r.error();
  return Json(nullptr);
}

Result<FacilityWork> ShellFacility::open(App&, const FacilityCall& call) {
  const CallArgs args = call.args();
  auto path = args.string("path", "expected a string");
  if (!path) return path.error();
  if (args.optional("with")) return make_error("opening with a chosen program is not supported");
  auto address = address_to_open(*path);
  if (!address) return address.error();
  return FacilityWork([address = std::move(*address)](const ReplyHandle& reply) {
    if (auto opened = shell_platform::open_address(address); !opened) {
      reply.reject(opened.error().message);
      return;
    }
    reply.resolve(nullptr);
  });
}

void ShellFacility::shutdown() {
  std::vector<std::shared_ptr<Tracked>> watched;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (auto& [pid, t] : children_) (void)t->child.kill();
    for (auto& t : watched_) t->flow->cancel();
    watched = std::move(watched_);
    watched_.clear();
  }
  held_->stop();  // wakes every reader
  for (auto& t : watched) {
    if (t->thread.joinable()) t->thread.join();
  }
}

}  // namespace appshell
