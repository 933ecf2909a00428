#pragma once
// Facts about the operating system for the page.
#include "appshell/core/facility.hpp"

namespace appshell {

class OsFacility final : public Facility {
 public:
  OsFacility();
  std::string_view name() const override { return "os"; }
};

}  // namespace appshell
