#pragma once
// Windows and web views on GTK 3 + WebKitGTK 4.1.
#include <memory>

#include "appshell/base/result.hpp"
#include "appshell/core/shell.hpp"

namespace appshell::gtk {

// Fails when GTK cannot start (no display). Routes GLib's messages first.
Result<std::unique_ptr<Backend>> make_backend();

// Makes GLib's messages (GTK's, WebKit's) records of the process's log at every level, once a
// logger is installed; before that GLib writes them its own way.
void route_glib_log();

}  // namespace appshell::gtk
