#pragma once
// The product's compiled-in configuration, assembled into the record the shell runs from.
#include <optional>
#include <source_location>

#include "appshell/base/result.hpp"
#include "appshell/core/acl.hpp"
#include "appshell/core/context.hpp"

namespace lumenstart::config {

// Fills `slot` with the whole embedded context. When a compiled-in text fails to parse it
// writes the parser's report to standard error and leaves `slot` empty; the caller treats
// that as the context thread ending without a result.
void build_embedded_context(std::optional<appshell::EmbeddedContext>& slot);

// The report of a compiled-in text that failed to parse: the unwrap failure with the parser's
// description, then where in this program it happened.
void report_unparsable(const appshell::Error& error,
                       std::source_location at = std::source_location::current());

// The pieces, in the order the context is built from them.
appshell::WindowSettings make_main_window();
appshell::PermissionCatalogue make_permission_catalogue();
appshell::Result<appshell::CapabilityTable> make_capability_table();

}  // namespace lumenstart::config
