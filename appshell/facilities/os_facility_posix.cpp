/*
 * Builds the system facts on POSIX from uname and from the first locale variable that names a real
 * locale.
 */
#include <sys/utsname.h>

#include <cstdlib>
#include <string_view>

#include "appshell/facilities/os_facility.hpp"

namespace appshell {
namespace {

std::string locale_tag() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v || std::string_view(v) == "C" || std::string_view(v) == "POSIX") continue;
    std::string tag(v);
    // "de_DE.UTF-8" loses its encoding here and becomes "de-DE" below; a name without a dot is
    // kept whole.
    tag = tag.substr(0, tag.find('.'));
    for (char& c : tag)
      if (c == '_') c = '-';
    return tag;
  }
  return {};
}

}  // namespace

SystemFacts system_facts() {
  utsname u{};
  uname(&u);
  return {u.machine, "unix", "linux", u.release, "", locale_tag()};
}

}  // namespace appshell
