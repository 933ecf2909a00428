#include "appshell/core/shell.hpp"

#include <array>
#include <chrono>
#include <cstdio>

#include "appshell/core/paths.hpp"
#include "appshell/core/random.hpp"
#include "appshell/log/log.hpp"
#include "appshell/page_scripts.hpp"
#include "appshell/process/process.hpp"

namespace appshell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kLogTarget = "appshell::core::shell";
// How long the exit waits for work already under way.
constexpr std::chrono::seconds kExitGrace{5};

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// One script that hands each value to `function` of the page's internals, in order. A value
// whose handler throws does not keep the next ones from their handlers: the error is thrown
// again on its own, as it would have been with a script for each.
std::string batch_script(std::string_view function, std::string_view firstArgument,
                         const std::vector<Json>& values) {
  std::string script = "(()=>{const I=window.__APPSHELL_INTERNALS__;for(const v of [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) script += ',';
    script += dump(values[i]);
  }
  script += "]){try{I.";
  script += function;
  script += '(';
  script += firstArgument;
  script += ",v)}catch(e){setTimeout(()=>{throw e})}}})()";
  return script;
}

std::optional<std::uint32_t> read_id(const Json& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number_unsigned()) return std::nullopt;
  auto v = it->get<std::uint64_t>();
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Makes each escaped UTF-16 surrogate (\uD800 to \uDFFF) a replacement character. Used only
// to find the key and the callback ids of a message the reader refused for a lone one.
std::string defuse_surrogates(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\\') continue;
    if (out[i + 1] == 'u' && i + 5 < out.size() && (out[i + 2] | 0x20) == 'd') {
      const char second = static_cast<char>(out[i + 3] | 0x20);
      if ((second >= '8' && second <= '9') || (second >= 'a' && second <= 'f'))
        out.replace(i + 2, 4, "fffd");
    }
    ++i;  // the escaped character is never the start of another escape
  }
  return out;
}

struct ReadMessage {
  Json msg;  // discarded when nothing could be read
  std::optional<std::string> readerError;
};

// The message as the reader takes it; when it refuses it, its error text together with what
// can still be read of the message.
ReadMessage read_message(std::string_view text) {
  try {
    return {Json::parse(text), std::nullopt};
  } catch (const Json::exception& e) {
    return {Json::parse(defuse_surrogates(text), nullptr, false), std::string(e.what())};
  }
}

}  // namespace

std::string page_url(const PageReference& url) {
  return url.embedded ? std::string(kOrigin) + "/" + url.value : url.value;
}

std::string embedded_top_level_only(std::string_view script) {
  std::string guarded = "if (window.top === window && window.location.origin === ";
  guarded += dump(Json(std::string(kOrigin)));
  guarded += ") {\n";
  guarded += script;
  guarded += "\n}\n";
  return guarded;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Result<std::string> random_key() {
  std::array<unsigned char, 16> bytes{};
  if (auto r = random_bytes(bytes); !r) return r.error();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

Shell::Shell(EmbeddedContext context, std::vector<std::unique_ptr<Facility>> facilities,
             CommandHandler handler, SetupHook setup, std::string key, std::size_t workers)
    : context_(std::move(context)),
      facilities_(std::move(facilities)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      key_(std::move(key)),
      workers_(std::make_unique<WorkerPool>(workers)) {
  if (context_.accessChecker) context_.accessChecker->set_local_origin(std::string(kOrigin) + "/");
}

Shell::~Shell() = default;

Result<void> Shell::initialize(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  for (auto& facility : facilities_) {
    if (auto r = facility->initialize(*this); !r) return r;
  }
  return {};
}

int Shell::run() {
  backend_->run(*this);
  if (startupFailure_) return 101;
  // Facility work the page asked for before the window closed, such as the kills its close
  // button starts, runs to its end before the facilities end their children: a child killed
  // first would orphan the processes a kill was about to reach. The page commands' own
  // children are not waited for (nobody reads their answers any more); they end with the
  // process, held in the page's group.
  workers_->wait_idle(kExitGrace, kPluginPrefix);
  on_exit();
  return 0;
}

void Shell::on_ready() {
  for (const auto& settings : context_.config.appSettings.startupWindows) {
    if (!settings.create) continue;
    if (auto r = backend_->create_window(settings); !r) {
      startupFailure_ = "error while running application: failed to create window " +
                        settings.label + ": " + r.error().message;
      return;
    }
  }
  // The hook makes only its own folder inside the roaming one, which the platform provides.
  paths::make_roaming_data_dir();
  if (setup_) {
    if (auto r = setup_(*this); !r) {
      startupFailure_ =
          "Failed to setup app: error encountered during setup hook: " + r.error().message;
    }
  }
}

void Shell::on_exit() {
  for (auto& facility : facilities_) facility->on_exit(*this);
}

void Shell::end_page_children() {
  // Calls of the old page still running on workers just see their children end.
  if (process::end_page_group()) {
    log::error(kLogTarget, "the page has gone: every child it started has been ended");
  }
  for (auto& facility : facilities_) facility->on_page_gone(*this);
}

AssetResponse Shell::serve(std::string_view uri) const {
  if (!context_.assets) {
    AssetResponse answer;
    answer.status = 500;
    answer.contentType = "text/plain";
    answer.allowOrigin = std::string(kOrigin);
    return answer;
  }
  AssetResponse answer = serve_asset(*context_.assets, uri, kOrigin);
  for (const std::string& note : answer.fallbackNotes) log::debug(kAssetLogTarget, note);
  if (!answer.notFoundNote.empty()) log::error(kAssetLogTarget, answer.notFoundNote);
  return answer;
}

std::string Shell::page_init_script(std::string_view windowLabel) const {
  std::string script(page_scripts::bootstrap);
  replace_all(script, "__APPSHELL_KEY__", key_);
  replace_all(script, "__APPSHELL_LABEL__", dump(Json(std::string(windowLabel))));
  for (const auto& facility : facilities_) {
    for (const auto& extra : facility->page_scripts()) {
      script += "\n";
      script += extra;
    }
  }
  return script;
}

void Shell::on_message(std::string_view message, const WebviewHandle& source) {
  // A document of another origin is dropped unanswered, exactly as a call without the key.
  if (!is_embedded_page(source.pageUrl)) return;
  auto [msg, readerError] = read_message(message);
  if (!msg.is_object()) return;
  // Only pages the shell loaded know the key; anything else is dropped unanswered.
  auto key = msg.find("key");
  if (key == msg.end() || !key->is_string() || key->get_ref<const std::string&>() != key_) return;
  auto cmd = msg.find("cmd");
  auto resolveId = read_id(msg, "callback");
  auto rejectId = read_id(msg, "error");
  if (!resolveId || !rejectId) return;
  const bool named = cmd != msg.end() && cmd->is_string();
  ReplyHandle reply =
      make_reply(source, named ? cmd->get<std::string>() : std::string(), *resolveId, *rejectId);
  // A keyed call settles even when its arguments cannot be read.
  if (readerError) return reply.reject(Json(std::move(*readerError)));
  if (!named) return;

  CommandCall call;
  call.commandName = reply.commandName;
  call.sourceWebview = source;
  if (auto raw = msg.find("rawBytes"); raw != msg.end() && raw->is_array()) {
    Bytes bytes;
    bytes.reserve(raw->size());
    for (const auto& b : *raw)
      bytes.push_back(static_cast<char>(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0));
    call.arguments = std::move(bytes);
  } else if (auto payload = msg.find("payload"); payload != msg.end()) {
    call.arguments = std::move(*payload);
  } else {
    call.arguments = Json::object();
  }
  if (auto opts = msg.find("options"); opts != msg.end() && opts->is_object()) {
    if (auto headers = opts->find("headers"); headers != opts->end() && headers->is_object()) {
      for (auto& [name, value] : headers->items())
        if (value.is_string()) call.headers.emplace_back(name, value.get<std::string>());
    }
  }
  call.reply = std::move(reply);
  const ReplyHandle shellsOwn = call.reply;
  settle_on_throw(shellsOwn, [&] { route(std::move(call)); });
}

ReplyHandle Shell::make_reply(const WebviewHandle& source, std::string commandName,
                              std::uint32_t resolveId, std::uint32_t rejectId) {
  ReplyHandle reply;
  reply.sourceWebview = source;
  reply.commandName = std::move(commandName);
  reply.resolveId = resolveId;
  reply.rejectId = rejectId;
  reply.responder = std::make_shared<Responder>(
      [this, source, ok = resolveId, err = rejectId](CommandReply answer) {
        run_on_main([this, source, id = answer.ok ? ok : err, value = std::move(answer.value)] {
          deliver(source, id, value);
        });
      });
  return reply;
}

void Shell::route(CommandCall call) {
  const ReplyHandle reply = call.reply;  // the shell keeps its own reference
  const std::string name = call.commandName;
  const AccessChecker* access = context_.accessChecker.get();

  if (name.starts_with(kPluginPrefix)) {
    auto grants = access ? access->check(name, call.sourceWebview) : std::nullopt;
    if (!grants) {
      reply.reject(AccessChecker::refusal_text(name));
      return;
    }
    std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    std::string_view facilityName = rest.substr(0, bar);
    std::string command(bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1));
    for (auto& facility : facilities_) {
      if (facility->name() != facilityName) continue;
      FacilityCall fcall{command, std::move(call.arguments), call.sourceWebview, reply,
                         std::move(*grants)};
      if (facility->handle(*this, fcall)) return;
      break;
    }
    reply.reject(command_not_found(command));
    return;
  }

  if (access && access->needs_check(name)) {
    auto grants = access->check(name, call.sourceWebview);
    if (!grants) {
      reply.reject(AccessChecker::refusal_text(name));
      return;
    }
    call.grants = std::move(*grants);
  }
  if (!handler_ || !handler_(*workers_, std::move(call))) reply.reject(command_not_found(name));
}

void Shell::deliver(const WebviewHandle& page, std::uint32_t callbackId, const Json& value) {
  if (!backend_) return;
  backend_->eval(page.webviewLabel, "window.__APPSHELL_INTERNALS__.runCallback(" +
                                        std::to_string(callbackId) + "," + dump(value) + ")");
}

void Shell::emit(std::string_view event, const Json& payload) {
  std::string script = "window.__APPSHELL_INTERNALS__.emitEvent(" + dump(Json(std::string(event))) +
                       "," + dump(payload) + ")";
  run_on_main([this, script = std::move(script)] {
    if (backend_) backend_->eval_all(script);
  });
}

void Shell::send_channel(const WebviewHandle& page, std::uint32_t channelId, const Json& message) {
  run_on_main([this, page, channelId, message] { deliver(page, channelId, message); });
}

void Shell::send_channel_batch(const WebviewHandle& page, std::uint32_t channelId,
                               std::vector<Json> messages, UniqueFunction<void()> delivered) {
  std::string script = batch_script("runCallback", std::to_string(channelId), messages);
  messages = {};  // only the script waits for the main thread
  run_on_main([this, label = page.webviewLabel, script = std::move(script),
               done = run_once_or_on_drop(std::move(delivered))]() mutable {
    if (backend_) backend_->eval_then(label, script, std::move(done));
  });
}

void Shell::emit_batch(std::string_view event, const std::vector<Json>& payloads) {
  std::string script = batch_script("emitEvent", dump(Json(std::string(event))), payloads);
  run_on_main([this, script = std::move(script)] {
    if (backend_) backend_->eval_all(script);
  });
}

void Shell::run_on_main(UniqueFunction<void()> work) {
  if (backend_) backend_->post_main(std::move(work));
}

Window* Shell::window(std::string_view label) {
  return backend_ ? backend_->window(label) : nullptr;
}

Builder::Builder(std::vector<std::unique_ptr<Facility>> coreFacilities)
    : facilities_(std::move(coreFacilities)),
      key_(random_key()),
      workers_(WorkerPool::default_size()) {}

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}
Builder& Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::workers(std::size_t count) {
  workers_ = count;
  return *this;
}

Result<std::unique_ptr<Shell>> Builder::build(EmbeddedContext context,
                                              std::unique_ptr<Backend> backend) {
  if (!key_) return key_.error();
  auto shell = std::make_unique<Shell>(std::move(context), std::move(facilities_),
                                       std::move(handler_), std::move(setup_), *key_, workers_);
  if (auto r = shell->initialize(std::move(backend)); !r) return r.error();
  return shell;
}

}  // namespace appshell
