#include "appshell/core/facility.hpp"

#include <charconv>
#include <string>

namespace appshell {

Result<Json> facility_arg(const FacilityCall& call, std::string_view key) {
  const std::string name = call.command;
  const std::string k(key);
  auto fail = [&](const std::string& detail) {
    return make_error("invalid args `" + k + "` for command `" + name + "`: " + detail);
  };
  const Json* arguments = std::get_if<Json>(&call.arguments);
  if (arguments == nullptr) {
    return fail("command " + name + " expected a value for key " + k +
                " but the IPC call used a bytes payload");
  }
  if (!arguments->is_object()) return fail("command " + name + " missing required key " + k);
  const auto found = arguments->find(k);
  if (found == arguments->end()) return fail("command " + name + " missing required key " + k);
  return *found;
}

std::optional<std::uint32_t> channel_id(const Json& value) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(kPrefix) || text.size() == kPrefix.size()) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || end != last) return std::nullopt;
  return id;
}

}  // namespace appshell
