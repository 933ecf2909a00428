/*
 * Builds the default builder by handing it the path facility and then the window facility, in that
 * order.
 */
#include "appshell/facilities/core_facilities.hpp"

#include "appshell/facilities/path_facility.hpp"
#include "appshell/facilities/window_facility.hpp"

namespace appshell {

Builder default_builder() {
  std::vector<std::unique_ptr<Facility>> core;
  core.push_back(std::make_unique<PathFacility>());
  core.push_back(std::make_unique<WindowFacility>());
  return Builder(std::move(core));
}

}  // namespace appshell
