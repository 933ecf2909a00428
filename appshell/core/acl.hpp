#pragma once
// The capability table, the permission catalogue and the access checker made from them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/base/result.hpp"
#include "appshell/core/ipc.hpp"

namespace appshell {

// A compiled glob pattern over labels: "*" any run, "?" one character, "[...]" a class.
class GlobPattern {
 public:
  static Result<GlobPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Origin {
  bool local = true;
  std::string remotePattern;  // used only when not local
};

struct CommandGrant {
  std::vector<GlobPattern> windowPatterns;
  std::vector<GlobPattern> webviewPatterns;
  Origin origin;
  std::optional<std::uint64_t> scopeId;
};

struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct CapabilityTable {
  std::map<std::string, std::vector<CommandGrant>> allowedCommands;
  std::map<std::string, std::vector<CommandGrant>> deniedCommands;
  std::map<std::uint64_t, ScopeLists> commandScopes;
  std::map<std::string, ScopeLists> globalScopes;
};

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  struct {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
  } commands;
  struct {
    std::optional<std::vector<Json>> allow;
    std::optional<std::vector<Json>> deny;
  } scope;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct FacilityManifest {
  std::optional<PermissionGroup> defaultSet;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionGroup> permissionSets;
  std::optional<Json> scopeSchema;
};

using PermissionCatalogue = std::map<std::string, FacilityManifest>;

// The reserved manifest name for the permissions of the program's own commands.
inline constexpr std::string_view kAppAclManifest = "__app-acl__";
// The channel's own data-fetch command, admitted without the table.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// What a scoped facility command receives: the scopes named by the grants that admitted
// the call, grant after grant, and its facility's global scope.
struct ResolvedScopes {
  std::vector<const ScopeLists*> command;
  const ScopeLists* global = nullptr;
};

// Whether a page address lies on an origin given as "scheme://host", with or without a
// closing "/"; "scheme://host.other/" does not lie on "scheme://host".
bool lies_on_origin(std::string_view url, std::string_view origin);

class AccessChecker {
 public:
  AccessChecker(PermissionCatalogue catalogue, CapabilityTable table);

  // The page's origin is local when it lies on the shell's own scheme and host.
  void set_local_origin(std::string schemeAndHost) { localOrigin_ = std::move(schemeAndHost); }

  // Whether a call of this name is checked at all: facility calls always, the program's own
  // commands only when the catalogue holds their manifest.
  bool needs_check(std::string_view fullName) const;

  // The grants that admit the call, in table order, or nothing when it is refused.
  std::optional<std::vector<const CommandGrant*>> check(std::string_view fullName,
                                                        const WebviewHandle& source) const;

  ResolvedScopes scopes(const std::vector<const CommandGrant*>& grants,
                        std::string_view facility) const;

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const CapabilityTable& table() const { return table_; }

  static std::string refusal_text(std::string_view fullName) {
    return "Command " + std::string(fullName) + " not allowed by ACL";
  }

 private:
  bool is_local(std::string_view url) const;

  PermissionCatalogue catalogue_;
  CapabilityTable table_;
  std::string localOrigin_;
};

}  // namespace appshell
