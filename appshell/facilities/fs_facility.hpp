#pragma once
// Read access to files for the page, limited to the folders of the facility's scope.
#include <filesystem>

#include "appshell/core/facility.hpp"

namespace appshell {

class FsFacility final : public Facility {
 public:
  std::string_view name() const override { return "fs"; }
  bool handle(App& app, FacilityCall& call) override;
};

// Whether `path` (absolute, already normalised) is allowed by the scope entries: each a
// {"path": pattern} with a base-folder variable, optionally ending in "/*" (direct
// children) or "/**" (everything below).
bool fs_scope_allows(const std::vector<const ScopeLists*>& scopes,
                     const std::filesystem::path& path, const std::string& identifier);

}  // namespace appshell
