#include "appshell/core/facility.hpp"

#include <charconv>
#include <string>

namespace appshell {

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += detail;
  return text;
}

Result<const Json*> find_arg(const Payload& arguments, std::string_view command,
                             std::string_view key) {
  const std::string name(command);
  const std::string k(key);
  const Json* object = std::get_if<Json>(&arguments);
  if (object == nullptr) {
    return make_error(invalid_args_text(command, key,
                                        "command " + name + " expected a value for key " + k +
                                            " but the IPC call used a bytes payload"));
  }
  // A value that is not an object has no keys.
  if (object->is_object()) {
    if (const auto found = object->find(k); found != object->end()) return &*found;
  }
  return make_error(
      invalid_args_text(command, key, "command " + name + " missing required key " + k));
}

Result<Json> facility_arg(const FacilityCall& call, std::string_view key) {
  auto found = find_arg(call.arguments, call.command, key);
  if (!found) return found.error();
  return **found;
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
