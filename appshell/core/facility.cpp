#include "appshell/core/facility.hpp"

#include <charconv>

namespace appshell {

Result<Json> facility_arg(const FacilityCall& call, std::string_view key) {
  const Json* args = std::get_if<Json>(&call.arguments);
  if (!args) {
    return make_error("command " + call.command + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
  }
  if (args->is_object()) {
    if (auto it = args->find(key); it != args->end()) return *it;
  }
  return make_error("command " + call.command + " missing required key " + std::string(key));
}

std::optional<std::uint32_t> channel_id(const Json& value) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace appshell
