#pragma once
// One page call and its one reply, as the shell hands them to facilities and to the
// program's command handler.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "appshell/base/bytes.hpp"

namespace appshell {

using Json = nlohmann::json;

// The named arguments of a call: a JSON value, or raw bytes when the page's whole
// argument value was a byte buffer, a typed array or an array. A std::string put in is
// bytes; JSON text goes in as Json.
using Payload = std::variant<Json, Bytes>;

struct CommandReply {
  bool ok = true;
  Json value;  // the success value, or the failure value (an error text)

  static CommandReply success(Json v) { return {true, std::move(v)}; }
  static CommandReply failure(Json v) { return {false, std::move(v)}; }
};

// Which page made a call: the labels the access checker matches, and the page's origin.
struct WebviewHandle {
  std::string windowLabel;
  std::string webviewLabel;
  std::string pageUrl;
};

// The one-shot responder shared between the shell and whoever holds the call. The first
// reply wins; later ones are dropped, so a call is never answered twice.
class Responder {
 public:
  explicit Responder(std::function<void(CommandReply)> deliver) : deliver_(std::move(deliver)) {}
  bool respond(CommandReply reply) {
    if (used_.exchange(true)) return false;
    deliver_(std::move(reply));
    return true;
  }
  bool used() const { return used_.load(); }

 private:
  std::function<void(CommandReply)> deliver_;
  std::atomic<bool> used_{false};
};

struct ReplyHandle {
  WebviewHandle sourceWebview;
  std::string commandName;
  std::uint32_t resolveId = 0;
  std::uint32_t rejectId = 0;
  std::shared_ptr<Responder> responder;

  void post(CommandReply reply) const {
    if (responder) responder->respond(std::move(reply));
  }
  void resolve(Json v) const { post(CommandReply::success(std::move(v))); }
  void reject(Json v) const { post(CommandReply::failure(std::move(v))); }
};

// Runs work that answers a call. An exception it lets out becomes the call's failure reply
// with its text, so none crosses a GLib callback or leaves a worker thread, and the call
// still settles (a reply already posted stays the only one).
template <class Work>
void settle_on_throw(const ReplyHandle& reply, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& e) {
    reply.reject(Json(std::string(e.what())));
  } catch (...) {
    reply.reject(Json("unknown error"));
  }
}

// One grant of the capability table (acl.hpp).
struct CommandGrant;

struct CommandCall {
  std::string commandName;
  Payload arguments;
  std::vector<std::pair<std::string, std::string>> headers;
  WebviewHandle sourceWebview;
  ReplyHandle reply;
  // The grants that admitted the call; they live as long as the access checker.
  std::optional<std::vector<const CommandGrant*>> grants;
};

}  // namespace appshell
