#pragma once
// Starts the programs that the capability scopes name: execute (run to the end, collect the
// output), spawn (stream the output line by line on a page channel), kill, and open (a web
// address in the system's default handler).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/core/acl.hpp"
#include "appshell/core/facility.hpp"
#include "appshell/process/process.hpp"

namespace appshell {

namespace shell_platform {
class Children;
}

// The program a scoped command starts, and the arguments it gets.
struct ScopedRun {
  std::string program;
  std::vector<std::string> args;
};

// Finds `name` among the scope entries of the grants (grant after grant, then the global
// scope) and checks the call's arguments and sidecar flag against the entry found.
Result<ScopedRun> resolve_scoped_command(const ResolvedScopes& scopes, std::string_view name,
                                         const std::vector<std::string>& args, bool sidecar);

// The longest address `open` hands on, once encoded.
inline constexpr std::size_t kMaxAddress = 2048;

// The one web address (http, https, mailto or tel) that `open` hands to the system's handler
// for `path`, percent-encoded so that the handler gets it as one argument, unchanged; or why
// it is refused.
Result<std::string> address_to_open(std::string_view path);

class ShellFacility final : public Facility {
 public:
  ShellFacility();
  ~ShellFacility() override;  // ends and joins what on_exit has not

  std::string_view name() const override { return "shell"; }
  // Kills every spawned child still running (what it started ends with the page's group) and
  // joins their readers, even where another process still holds a child's pipes.
  void on_exit(App& app) override;
  // Forgets the old page's spawned children, which end with the page's group: the new page
  // cannot reach them, and its own spawns are served and tracked as before.
  void on_page_gone(App& app) override;
  std::vector<std::string> page_scripts() const override;

  // The process ids of the spawned children still tracked.
  std::vector<process::ProcessId> tracked() const;

 private:
  struct Tracked;

  static Result<FacilityWork> execute(App& app, const FacilityCall& call);
  Result<FacilityWork> spawn(App& app, const FacilityCall& call);
  Result<Json> kill(const FacilityCall& call);
  static Result<FacilityWork> open(App& app, const FacilityCall& call);

  // Starts the thread that streams a child's output and reports its end.
  void watch(App& app, process::Child child, const WebviewHandle& page, std::uint32_t channel,
             const ReplyHandle& reply);
  void monitor(App& app, Tracked& tracked);
  void shutdown();

  mutable std::mutex mutex_;
  std::atomic<bool> stopping_{false};
  std::map<process::ProcessId, std::shared_ptr<Tracked>> children_;  // the ones still running
  std::vector<std::shared_ptr<Tracked>> watched_;                    // until their thread is joined
  // Spawned children whose reader has not finished, and spawns under way: at most
  // kMostSpawned, so no page can exhaust the host's threads and descriptors.
  std::size_t reading_ = 0;
  // Reads the spawned children's pipes.
  std::unique_ptr<shell_platform::Children> held_;
};

}  // namespace appshell
