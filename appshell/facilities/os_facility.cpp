/*
 * Answers the page's system-information queries from fixed facts. Each command but "locale"
 * returns one text field of system_facts(), and "platform" gives the same field as "os_type".
 */
#include "appshell/facilities/os_facility.hpp"

namespace appshell {
namespace {

// Answers that need nothing of the call.
AnswerNow fact(std::string SystemFacts::*member) {
  return
      [member](App&, const FacilityCall&) -> Result<Json> { return Json(system_facts().*member); };
}

}  // namespace

OsFacility::OsFacility()
    : Facility({
          {"arch", fact(&SystemFacts::arch)},
          {"exe_extension", fact(&SystemFacts::exeExtension)},
          {"family", fact(&SystemFacts::family)},
          {"os_type", fact(&SystemFacts::osType)},
          {"platform", fact(&SystemFacts::osType)},
          {"version", fact(&SystemFacts::version)},
          {"locale",
           [](App&, const FacilityCall&) -> Result<Json> {
             std::string tag = system_facts().locale;
             // An empty locale answers JSON null instead of an empty string.
             return tag.empty() ? Json() : Json(tag);
           }},
      }) {}

}  // namespace appshell
