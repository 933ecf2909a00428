#pragma once
// The window commands the page may call, on the window it names by label.
#include "appshell/core/facility.hpp"

namespace appshell {

class WindowFacility final : public Facility {
 public:
  WindowFacility();
  std::string_view name() const override { return "window"; }
  std::vector<std::string> page_scripts() const override;
};

}  // namespace appshell
