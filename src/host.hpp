#pragma once
// Start-up and shut-down of Lumenstart WSL.
#include "appshell/base/result.hpp"
#include "appshell/core/context.hpp"
#include "appshell/core/facility.hpp"
#include "appshell/core/shell.hpp"

namespace lumenstart {

// The shell as the program configures it: the core facilities, then log, os, fs and shell,
// the page commands' dispatcher and the setup hook.
appshell::Builder make_builder();

// Configures the shell, builds the compiled-in context on its own thread and runs the
// event loop. Never returns: the process ends with 0 after the window closes, or 101 after
// a fatal start-up failure.
[[noreturn]] void run();

// The body of the configuration thread: the built context, or the build's failure.
appshell::Result<appshell::EmbeddedContext> context_thread_main();

// Builds the context on a thread with an 8 MiB stack and joins it. The error is the whole
// fatal report: that the thread could not be started, or the build's failure followed by the
// line saying that the generated context failed during creation.
appshell::Result<appshell::EmbeddedContext> build_context_on_thread();

// The setup hook: makes sure the product's roaming application-data folder exists,
// creating only its last level.
appshell::Result<void> ensure_app_data_dir(appshell::App& app);

}  // namespace lumenstart
