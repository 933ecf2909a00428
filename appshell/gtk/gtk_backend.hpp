#pragma once
// Windows and web views on GTK 3 + WebKitGTK 4.1.
#include <memory>

#include "appshell/base/result.hpp"
#include "appshell/core/shell.hpp"

namespace appshell::gtk {

// Fails when GTK cannot start (no display).
Result<std::unique_ptr<Backend>> make_backend();

}  // namespace appshell::gtk
