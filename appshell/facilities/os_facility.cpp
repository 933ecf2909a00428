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

}  // namespace

bool OsFacility::handle(App&, FacilityCall& call) {
  utsname u{};
  uname(&u);
  Json answer;
  if (call.command == "arch")
    answer = std::string(u.machine);
  else if (call.command == "exe_extension")
    answer = "";
  else if (call.command == "family")
    answer = "unix";
  else if (call.command == "os_type")
    answer = "linux";
  else if (call.command == "platform")
    answer = "linux";
  else if (call.command == "version")
    answer = std::string(u.release);
  else if (call.command == "locale") {
    std::string tag = locale_tag();
    answer = tag.empty() ? Json() : Json(tag);
  } else {
    return false;
  }
  call.reply.resolve(std::move(answer));
  return true;
}

}  // namespace appshell
