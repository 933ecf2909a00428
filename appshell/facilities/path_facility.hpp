#pragma once
// Base folders and path arithmetic for the page.
#include <cstdint>
#include <filesystem>

#include "appshell/core/facility.hpp"

namespace appshell {

// The facility's numbering of base folders.
enum class BaseDirectory : std::uint16_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

// The folder for a base number, for the product named by `identifier`.
Result<std::filesystem::path> base_directory(BaseDirectory base, const std::string& identifier);

class PathFacility final : public Facility {
 public:
  PathFacility();
  std::string_view name() const override { return "path"; }
};

}  // namespace appshell
