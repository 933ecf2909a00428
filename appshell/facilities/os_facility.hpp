#pragma once
// Facts about the operating system for the page.
#include <string>

#include "appshell/core/facility.hpp"

namespace appshell {

class OsFacility final : public Facility {
 public:
  OsFacility();
  std::string_view name() const override { return "os"; }
};

// What the facility tells, read from the system at each call. Each platform has its source
// file beside the other.
struct SystemFacts {
  std::string arch;          // the machine: "x86_64", "aarch64", …
  std::string family;        // "unix" or "windows"
  std::string osType;        // "linux" or "windows"
  std::string version;       // the kernel's release; on Windows major.minor.build
  std::string exeExtension;  // "" or "exe"
  std::string locale;        // a language tag such as "en-US"; empty when the system names none
};
SystemFacts system_facts();

}  // namespace appshell
