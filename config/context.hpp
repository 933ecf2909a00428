#pragma once
// The product's compiled-in configuration, assembled into the record the shell runs from.
#include <optional>

#include "appshell/core/acl.hpp"
#include "appshell/core/context.hpp"
#include "appshell/core/result.hpp"

namespace lumenstart::config {

// Fills `slot` with the whole embedded context. When a compiled-in text fails to parse it
// writes the parser's report to standard error and leaves `slot` empty; the caller treats
// that as the context thread ending without a result.
void build_embedded_context(std::optional<appshell::EmbeddedContext>& slot);

// The pieces, in the order the context is built from them.
appshell::WindowSettings make_main_window();
appshell::PermissionCatalogue make_permission_catalogue();
appshell::Result<appshell::CapabilityTable> make_capability_table();

}  // namespace lumenstart::config
