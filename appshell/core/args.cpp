/*
 * Reads a command's arguments out of an IPC payload that holds either a JSON value or bytes. Each
 * failure becomes an error that names the command and the key through invalid_args_text.
 */
#include "appshell/core/args.hpp"

namespace appshell {
namespace {

// The JSON reader's wording for a value of the wrong kind.
std::string type_mismatch(std::string_view wanted, const Json& found) {
  std::string text = "[json.exception.type_error.302] type must be ";
  text += wanted;
  text += ", but is ";
  text += found.type_name();
  return text;
}

}  // namespace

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

// Fails on a bytes payload, on a non-object JSON payload, and on a missing key. A key holding null
// counts as present here, unlike in optional.
Result<const Json*> CallArgs::required(std::string_view key) const {
  const std::string name(command_);
  const std::string k(key);
  const Json* object = std::get_if<Json>(&arguments_);
  if (object == nullptr) {
    return invalid(key, "command " + name + " expected a value for key " + k +
                            " but the IPC call used a bytes payload");
  }
  if (object->is_object()) {
    if (const auto found = object->find(k); found != object->end()) return &*found;
  }
  return invalid(key, "command " + name + " missing required key " + k);
}

const Json* CallArgs::optional(std::string_view key) const {
  const Json* object = std::get_if<Json>(&arguments_);
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  // A null value counts as an absent key: {"k": null} gives nullptr.
  return found == object->end() || found->is_null() ? nullptr : &*found;
}

Result<std::string> CallArgs::string(std::string_view key,
                                     std::optional<std::string_view> wrongKind) const {
  auto value = required(key);
  if (!value) return value.error();
  const Json& v = **value;
  if (!v.is_string()) {
    // Lets a command put its own text in place of the type-mismatch wording.
    if (wrongKind) return invalid(key, *wrongKind);
    return invalid(key, type_mismatch("string", v));
  }
  return v.get<std::string>();
}

Result<std::vector<std::string>> CallArgs::strings(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.error();
  const Json& v = **value;
  // Stops at the first element that is not a string, with the type wording for that element.
  if (!v.is_array()) return invalid(key, type_mismatch("array", v));
  std::vector<std::string> texts;
  texts.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string()) return invalid(key, type_mismatch("string", item));
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Error CallArgs::invalid(std::string_view key, std::string_view detail) const {
  return make_error(invalid_args_text(command_, key, detail));
}

}  // namespace appshell
