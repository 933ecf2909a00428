#pragma once
// Page-callable facilities and the services of the running application they use.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "appshell/base/result.hpp"
#include "appshell/base/unique_function.hpp"
#include "appshell/core/args.hpp"
#include "appshell/core/context.hpp"
#include "appshell/core/ipc.hpp"
#include "appshell/core/window.hpp"

namespace appshell {

class WorkerPool;

// What a facility may ask of the running application. Every member but window() may be
// called from any thread.
class App {
 public:
  virtual ~App() = default;
  virtual const EmbeddedContext& context() const = 0;
  virtual WorkerPool& workers() = 0;
  // Sends an event to every page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Sends one message on a page's channel (made by the page, passed as an argument).
  virtual void send_channel(const WebviewHandle& page, std::uint32_t channelId,
                            const Json& message) = 0;
  // Sends `messages` on one channel, in order, as one delivery; `delivered` runs once the page
  // has taken them, or once they can no longer reach it. A sender that keeps only a few
  // deliveries under way slows down to the page's pace.
  virtual void send_channel_batch(const WebviewHandle& page, std::uint32_t channelId,
                                  std::vector<Json> messages, UniqueFunction<void()> delivered) {
    for (const auto& message : messages) send_channel(page, channelId, message);
    delivered();
  }
  // Sends the event to every page once for each payload, in order, as one delivery.
  virtual void emit_batch(std::string_view event, const std::vector<Json>& payloads) {
    for (const auto& payload : payloads) emit(event, payload);
  }
  virtual void run_on_main(UniqueFunction<void()> work) = 0;
  // Main thread only.
  virtual Window* window(std::string_view label) = 0;
};

struct FacilityCall {
  std::string command;  // the part after "|"
  Payload arguments;
  WebviewHandle source;
  ReplyHandle reply;
  std::vector<const CommandGrant*> grants;

  CallArgs args() const { return CallArgs(arguments, command); }
};

// A command answered at once: its value, or its error text.
using AnswerNow = std::function<Result<Json>(App&, const FacilityCall&)>;
// Work for the worker pool that answers the call through the reply it is handed, once.
using FacilityWork = UniqueFunction<void(const ReplyHandle&)>;
// A command that reads its arguments at once (an error answers the call there) and gives back
// the work that answers it from the worker pool.
using AnswerOnPool = std::function<Result<FacilityWork>(App&, const FacilityCall&)>;

// The lane of a pool call within its command's kind, such as the program it runs, so that
// hung calls of one lane never refuse or hold back another's. Empty: the command's kind alone.
using LaneOf = std::function<std::string(const FacilityCall&)>;

struct FacilityCommand {
  std::string_view name;
  std::variant<AnswerNow, AnswerOnPool> answer;
  LaneOf lane = {};
};

// A facility's commands are one table of names and handlers, through which every call routes.
class Facility {
 public:
  explicit Facility(std::vector<FacilityCommand> commands) : commands_(std::move(commands)) {}
  virtual ~Facility() = default;
  // Handlers may hold on to the facility they belong to.
  Facility(const Facility&) = delete;
  Facility& operator=(const Facility&) = delete;

  virtual std::string_view name() const = 0;
  // Runs while the application is built, in registration order; the first error fails
  // the build.
  virtual Result<void> initialize(App&) { return {}; }
  // Takes the call (and answers it, now or later) when the table has the command; returns
  // false to give it back, and the shell rejects it as not found.
  bool handle(App& app, FacilityCall& call) const;
  // The application is exiting.
  virtual void on_exit(App&) {}
  // The page has gone and is about to load again; the children of the page's group have
  // been ended. Whatever is kept for the old page is let go; the new page is served as
  // the old one was.
  virtual void on_page_gone(App&) {}
  // Scripts the shell puts into every page, after its own.
  virtual std::vector<std::string> page_scripts() const { return {}; }

 private:
  std::vector<FacilityCommand> commands_;
};

// Settles a call with a handler's outcome.
void answer(const ReplyHandle& reply, Result<Json> outcome);

// A channel argument is sent by the page as "__CHANNEL__:<id>".
std::optional<std::uint32_t> channel_id(const Json& value);

}  // namespace appshell
