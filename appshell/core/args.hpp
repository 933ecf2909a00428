#pragma once
// Reading the named arguments of a page call, with the texts every command answers with:
// "invalid args `{key}` for command `{command}`: {detail}". Facilities and the program's own
// commands read through these alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/base/result.hpp"
#include "appshell/core/ipc.hpp"

namespace appshell {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail);

// The arguments of one call to `command`; both must outlive the reader.
class CallArgs {
 public:
  CallArgs(const Payload& arguments, std::string_view command)
      : arguments_(arguments), command_(command) {}

  // A value the command needs. Fails for a bytes payload and for a missing key; a value that
  // is not an object has no keys, and a null is present.
  Result<const Json*> required(std::string_view key) const;
  // A value the command can do without: nothing when it is absent or null, or when the
  // payload has no keys.
  const Json* optional(std::string_view key) const;
  // A required text. Another kind fails with `wrongKind`, else with the JSON reader's words.
  Result<std::string> string(std::string_view key,
                             std::optional<std::string_view> wrongKind = std::nullopt) const;
  // A required list of texts, in order; another kind, or an item that is no text, fails with
  // the JSON reader's words.
  Result<std::vector<std::string>> strings(std::string_view key) const;
  // The failure for `key`.
  Error invalid(std::string_view key, std::string_view detail) const;

 private:
  const Payload& arguments_;
  std::string_view command_;
};

}  // namespace appshell
