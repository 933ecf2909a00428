#pragma once
// An application for the shell facility's suites and programs, with no shell behind it: work
// for the main thread runs at once, and every channel message is kept until asked for.
// Portable, so that the Windows suites and their host program use it too.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appshell/core/acl.hpp"
#include "appshell/core/facility.hpp"
#include "appshell/core/shell.hpp"
#include "appshell/runtime/worker_pool.hpp"

namespace testsupport {

// The page's own document on this platform's embedded origin.
inline const std::string kEmbeddedPage = std::string(appshell::kOrigin) + "/index.html";

// The grant of a command to the window "main", with the scope of that id if one is given.
inline appshell::CommandGrant main_window_grant(std::optional<std::uint64_t> scope) {
  appshell::CommandGrant g;
  g.windowPatterns.push_back(std::move(*appshell::GlobPattern::compile("main")));
  g.scopeId = scope;
  return g;
}

// A spawned child's events on its channel: its lines by stream, and what came at the end.
struct ChildEvents {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<appshell::Json> ends;  // the payload of each "Terminated"
  std::size_t afterEnd = 0;          // events that came after the first "Terminated"
};

// "{prefix}0" to "{prefix}{count - 1}", the lines a chatty test child prints.
inline std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

inline ChildEvents child_events(const std::vector<appshell::Json>& messages) {
  ChildEvents events;
  for (const auto& m : messages) {
    if (!events.ends.empty()) ++events.afterEnd;
    if (m["event"] == "Stdout") events.out.push_back(m["payload"]);
    if (m["event"] == "Stderr") events.err.push_back(m["payload"]);
    if (m["event"] == "Terminated") events.ends.push_back(m["payload"]);
  }
  return events;
}

class FakeApp : public appshell::App {
 public:
  explicit FakeApp(appshell::CapabilityTable table) : workers_(4) {
    context_.accessChecker = std::make_unique<appshell::AccessChecker>(
        appshell::PermissionCatalogue{}, std::move(table));
  }
  const appshell::EmbeddedContext& context() const override { return context_; }
  appshell::WorkerPool& workers() override { return workers_; }
  void emit(std::string_view, const appshell::Json&) override {}
  void send_channel(const appshell::WebviewHandle&, std::uint32_t id,
                    const appshell::Json& m) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(id, m);
    if (m["event"] == "Terminated" || m["event"] == "Error") {
      ended_.push_back(id);
      changed_.notify_all();
    }
  }
  void run_on_main(appshell::UniqueFunction<void()> work) override { work(); }
  appshell::Window* window(std::string_view) override { return nullptr; }

  // The messages of a channel, once its "Terminated" (or "Error") has arrived.
  std::vector<appshell::Json> wait_for_end(std::uint32_t id) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20),
                      [&] { return std::ranges::count(ended_, id) > 0; });
    std::vector<appshell::Json> mine;
    for (const auto& [channel, m] : messages_)
      if (channel == id) mine.push_back(m);
    return mine;
  }

  const std::vector<const appshell::CommandGrant*> grants(const std::string& key) const {
    std::vector<const appshell::CommandGrant*> out;
    for (const auto& g : context_.accessChecker->table().allowedCommands.at(key)) out.push_back(&g);
    return out;
  }

  // Calls `command` of `facility` from the window "main" with the grants the table gives its
  // key; the reply, or none when the facility did not take the call or never answered.
  std::optional<appshell::CommandReply> call(appshell::Facility& facility,
                                             const std::string& command, appshell::Json arguments,
                                             std::vector<const appshell::CommandGrant*> grants) {
    auto reply = start(facility, command, std::move(arguments), std::move(grants));
    if (!reply) return std::nullopt;
    if (reply->wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return reply->get();
  }
  // The same call without waiting: its reply to come, or none when the facility did not take it.
  std::optional<std::future<appshell::CommandReply>> start(
      appshell::Facility& facility, const std::string& command, appshell::Json arguments,
      std::vector<const appshell::CommandGrant*> grants) {
    auto promise = std::make_shared<std::promise<appshell::CommandReply>>();
    auto reply = promise->get_future();
    appshell::FacilityCall c;
    c.command = command;
    c.arguments = std::move(arguments);
    c.source = {"main", "main", kEmbeddedPage};
    c.grants = std::move(grants);
    c.reply.responder = std::make_shared<appshell::Responder>(
        [promise](appshell::CommandReply r) { promise->set_value(std::move(r)); });
    if (!facility.handle(*this, c)) return std::nullopt;
    return reply;
  }

 private:
  appshell::EmbeddedContext context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::uint32_t, appshell::Json>> messages_;
  std::vector<std::uint32_t> ended_;
  appshell::WorkerPool workers_;
};

}  // namespace testsupport
