#include "appshell/facilities/os_facility.hpp"

#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>

namespace appshell {
namespace {

std::string locale_tag() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v || std::string_view(v) == "C" || std::string_view(v) == "POSIX") continue;
    std::string tag(v);
    tag = tag.substr(0, tag.find('.'));
    for (char& c : tag)
      if (c == '_') c = '-';
    return tag;
  }
  return {};
}

utsname system_name() {
  utsname u{};
  uname(&u);
  return u;
}

// Answers that need nothing of the call.
AnswerNow fixed(Json (*fact)()) {
  return [fact](App&, const FacilityCall&) -> Result<Json> { return fact(); };
}

}  // namespace

OsFacility::OsFacility()
    : Facility({
          {"arch", fixed([] { return Json(std::string(system_name().machine)); })},
          {"exe_extension", fixed([] { return Json(""); })},
          {"family", fixed([] { return Json("unix"); })},
          {"os_type", fixed([] { return Json("linux"); })},
          {"platform", fixed([] { return Json("linux"); })},
          {"version", fixed([] { return Json(std::string(system_name().release)); })},
          {"locale", fixed([] {
             std::string tag = locale_tag();
             return tag.empty() ? Json() : Json(tag);
           })},
      }) {}

}  // namespace appshell
