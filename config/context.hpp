#pragma once
// The product's compiled-in configuration, assembled into the record the shell runs from.
#include <source_location>

#include "appshell/base/result.hpp"
#include "appshell/core/acl.hpp"
#include "appshell/core/context.hpp"

namespace lumenstart::config {

// The whole embedded context, or, when a compiled-in text fails to parse, that failure as
// unwrap_failure words it.
appshell::Result<appshell::EmbeddedContext> build_embedded_context();

// The error of a compiled-in text that failed to parse, as standard error shows it: the unwrap
// failure with the parser's description, then, on a line of its own, where in this program
// it happened.
appshell::Error unwrap_failure(const appshell::Error& error,
                               std::source_location at = std::source_location::current());

// The pieces, in the order the context is built from them.
appshell::WindowSettings make_main_window();
appshell::PermissionCatalogue make_permission_catalogue();
appshell::Result<appshell::CapabilityTable> make_capability_table();

}  // namespace lumenstart::config
