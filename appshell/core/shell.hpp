#pragma once
// The running application: facilities, the command handler, the page channel and the setup
// hook, on top of a window backend. Portable: the backend owns windows, web views and the
// event loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/base/result.hpp"
#include "appshell/core/assets.hpp"
#include "appshell/core/context.hpp"
#include "appshell/core/facility.hpp"
#include "appshell/core/ipc.hpp"
#include "appshell/runtime/worker_pool.hpp"

namespace appshell {

class WorkerPool;

using CommandHandler = std::function<bool(WorkerPool&, CommandCall)>;
using SetupHook = std::function<Result<void>(App&)>;

// The shell's own URI scheme. WebKitGTK serves it as itself, <scheme>://localhost/; WebView2
// serves a custom scheme as plain http on a host under the loopback domain (RFC 6761).
inline constexpr std::string_view kScheme = "appshell";
#ifdef _WIN32
inline constexpr std::string_view kOrigin = "http://appshell.localhost";
#else
inline constexpr std::string_view kOrigin = "appshell://localhost";
#endif

// Only documents of the embedded origin are the page: nothing else is shown, gets the
// channel's key, or is answered on the channel.
inline bool is_embedded_page(std::string_view url) { return lies_on_origin(url, kOrigin); }

// The address a window loads: an embedded path under the embedded origin, or the address as is.
std::string page_url(const PageReference& url);

// `script` made to act only in a top-level document of the embedded origin, for a web view
// that runs it in every frame of every origin.
std::string embedded_top_level_only(std::string_view script);

class Shell;

// What the shell needs of a platform: windows with web views and a main-thread loop.
class Backend {
 public:
  virtual ~Backend() = default;
  // Queues work for the main thread; callable from any thread.
  virtual void post_main(UniqueFunction<void()> work) = 0;
  // Main thread only.
  virtual void eval(std::string_view webviewLabel, const std::string& script) = 0;
  virtual void eval_all(const std::string& script) = 0;
  // Evaluates `script` and runs `done` once the page has run it, or cannot.
  virtual void eval_then(std::string_view webviewLabel, const std::string& script,
                         UniqueFunction<void()> done) {
    eval(webviewLabel, script);
    done();
  }
  virtual Result<void> create_window(const WindowSettings& settings) = 0;
  virtual Window* window(std::string_view label) = 0;
  // Runs the event loop: calls Shell::on_ready once it is ready, returns when the last
  // window has been destroyed.
  virtual void run(Shell& shell) = 0;
};

class Shell final : public App {
 public:
  Shell(EmbeddedContext context, std::vector<std::unique_ptr<Facility>> facilities,
        CommandHandler handler, SetupHook setup, std::string key, std::size_t workers);
  ~Shell() override;

  // Initialises each facility in registration order; the first failure fails the build.
  Result<void> initialize(std::unique_ptr<Backend> backend);

  // Runs the loop; returns the process exit code (0 after the last window closed, 101 when
  // the setup hook failed).
  int run();

  // --- called by the backend, on the main thread ---
  void on_ready();
  // One message the page posted on the channel.
  void on_message(std::string_view message, const WebviewHandle& source);
  // The scripts every page gets before its own: the channel bootstrap with this run's key,
  // then each facility's scripts.
  std::string page_init_script(std::string_view windowLabel) const;
  void on_exit();
  // The page's document has gone and is about to be loaded again (its web process died):
  // ends every child the old page and its facilities started, so that the new page, which
  // knows nothing of them, cannot start a second install or launch beside a running one.
  void end_page_children();
  // The answer to the web view's request for an embedded page; its fall-backs and a missing
  // page are logged.
  AssetResponse serve(std::string_view uri) const;

  // --- App ---
  const EmbeddedContext& context() const override { return context_; }
  WorkerPool& workers() override { return *workers_; }
  void emit(std::string_view event, const Json& payload) override;
  void send_channel(const WebviewHandle& page, std::uint32_t channelId,
                    const Json& message) override;
  void send_channel_batch(const WebviewHandle& page, std::uint32_t channelId,
                          std::vector<Json> messages, UniqueFunction<void()> delivered) override;
  void emit_batch(std::string_view event, const std::vector<Json>& payloads) override;
  void run_on_main(UniqueFunction<void()> work) override;
  Window* window(std::string_view label) override;

  const std::string& key() const { return key_; }
  // Why start-up failed (a window could not be made, or the setup hook failed), as the
  // whole fatal message; nothing while start-up went well.
  const std::optional<std::string>& startup_failure() const { return startupFailure_; }

 private:
  void route(CommandCall call);
  ReplyHandle make_reply(const WebviewHandle& source, std::string commandName,
                         std::uint32_t resolveId, std::uint32_t rejectId);
  void deliver(const WebviewHandle& page, std::uint32_t callbackId, const Json& value);

  EmbeddedContext context_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  CommandHandler handler_;
  SetupHook setup_;
  std::string key_;
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<Backend> backend_;
  std::optional<std::string> startupFailure_;
};

// Registers facilities, the command handler and the setup hook, then builds the shell.
class Builder {
 public:
  // Draws this run's key from the system's random source. The core facilities come first
  // and are initialised before the registered ones.
  explicit Builder(std::vector<std::unique_ptr<Facility>> coreFacilities = {});

  Builder& facility(std::unique_ptr<Facility> facility);
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& workers(std::size_t count);

  // Initialises every facility, in order, against the given backend.
  Result<std::unique_ptr<Shell>> build(EmbeddedContext context, std::unique_ptr<Backend> backend);

  // The key, or why the random source gave none; build() fails with the latter.
  const Result<std::string>& key() const { return key_; }

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  CommandHandler handler_;
  SetupHook setup_;
  Result<std::string> key_;
  std::size_t workers_;
};

// The rejection of a call that nothing took: "Command {name} not found".
std::string command_not_found(std::string_view name);

// A fresh random key, 32 hex digits, or the random source's failure.
Result<std::string> random_key();

}  // namespace appshell
