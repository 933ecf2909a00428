/*
 * Routes a page call through a facility's command table and settles it, either inline or on the
 * worker pool. Also reads the page's channel arguments.
 */
#include "appshell/core/facility.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "appshell/runtime/worker_pool.hpp"

namespace appshell {

bool Facility::handle(App& app, FacilityCall& call) const {
  // Lookup is by exact name, and a name listed twice resolves to its first entry.
  const auto command =
      std::ranges::find(commands_, std::string_view(call.command), &FacilityCommand::name);
  if (command == commands_.end()) return false;
  if (const auto* now = std::get_if<AnswerNow>(&command->answer)) {
    answer(call.reply, (*now)(app, call));
    return true;
  }
  // The pool handler runs here, on the calling thread, so argument errors are rejected before any
  // pool work is queued.
  auto work = std::get<AnswerOnPool>(command->answer)(app, call);
  if (!work) {
    call.reply.reject(work.error().message);
    return true;
  }
  // Each facility command is a kind of its own, and each lane one within it, so calls that
  // hang never starve another.
  std::string kind = "plugin:" + std::string(name()) + "|" + call.command;
  if (command->lane) {
    if (const std::string lane = command->lane(call); !lane.empty()) kind += " " + lane;
  }
  const bool taken =
      app.workers().spawn(kind, [work = std::move(*work), reply = call.reply]() mutable {
        settle_on_throw(reply, [&] { work(reply); });
      });
  // A refused spawn rejects the call at once. Otherwise the worker answers through its own copy of
  // the reply, and an exception it throws becomes the rejection.
  if (!taken) call.reply.reject(too_many_calls(kind));
  return true;
}

void answer(const ReplyHandle& reply, Result<Json> outcome) {
  if (outcome) {
    reply.resolve(std::move(*outcome));
  } else {
    reply.reject(outcome.error().message);
  }
}

std::optional<std::uint32_t> channel_id(const Json& value) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  // A bare "__CHANNEL__:" with no digits is no channel.
  if (!std::string_view(text).starts_with(kPrefix) || text.size() == kPrefix.size()) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, id);
  // The whole tail must be digits that fit 32 bits: "__CHANNEL__:42" gives 42, while
  // "__CHANNEL__:42x" or a minus sign gives nothing.
  if (ec != std::errc() || end != last) return std::nullopt;
  return id;
}

}  // namespace appshell
