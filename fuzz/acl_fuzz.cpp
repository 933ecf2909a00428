// The access check of a page call, with the real capability table and permission
// catalogue: any call name, page address and labels are answered without a crash, and only
// facility calls are ever checked or granted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/core/acl.hpp"
#include "config/context.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

const appshell::AccessChecker& checker() {
  static const std::unique_ptr<appshell::AccessChecker> made = [] {
    auto table = lumenstart::config::make_capability_table();
    require(table.ok());
    auto c = std::make_unique<appshell::AccessChecker>(
        lumenstart::config::make_permission_catalogue(), std::move(*table));
    c->set_local_origin("appshell://localhost/");
    return c;
  }();
  return *made;
}

// Splits at line feeds into at most `n` parts; missing parts are empty.
std::vector<std::string_view> split(std::string_view text, std::size_t n) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < n) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) break;
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  parts.resize(n);
  return parts;
}

bool granted_by_table(const appshell::CommandGrant* grant, std::string_view name) {
  const auto& allowed = checker().table().allowedCommands;
  const auto found = allowed.find(std::string(name));
  if (found == allowed.end()) return false;
  for (const auto& g : found->second) {
    if (&g == grant) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = split({reinterpret_cast<const char*>(data), size}, 4);
  const std::string_view name = parts[0];
  appshell::WebviewHandle source;
  source.pageUrl = std::string(parts[1]);
  source.windowLabel = std::string(parts[2]);
  source.webviewLabel = std::string(parts[3]);

  const appshell::AccessChecker& acl = checker();
  const bool facility_call = name.starts_with("plugin:");
  // The program's own commands are not in the catalogue, so they are never checked.
  require(acl.needs_check(name) == facility_call);

  const auto grants = acl.check(name, source);
  if (grants) {
    require(facility_call);
    if (name == appshell::kChannelFetchCommand) {
      require(grants->empty());
    } else {
      require(!grants->empty());
      for (const auto* grant : *grants) require(granted_by_table(grant, name));
      (void)acl.scopes(*grants, name.substr(7, name.find('|') - 7));
    }
  }

  // The label patterns themselves: any text either compiles or is refused with a reason.
  auto pattern = appshell::GlobPattern::compile(parts[2]);
  if (pattern) {
    (void)pattern->matches(parts[3]);
    require(pattern->text() == parts[2]);
  } else {
    require(!pattern.error().message.empty());
  }
  return 0;
}
