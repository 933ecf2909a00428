#pragma once
// Windows on Win32, each with its web view on the installed WebView2 Runtime over its client
// area.
#include <memory>

#include "appshell/base/result.hpp"
#include "appshell/core/shell.hpp"

namespace appshell::win32 {

// Fails when the window classes cannot be registered, the calling thread cannot be a
// single-threaded apartment or its message window cannot be made. Call on the thread that runs
// the loop. The runtime is looked for when the first window is made.
Result<std::unique_ptr<Backend>> make_backend();

// The system's handle (an HWND) of a window this backend made: what a web view is created on.
void* native_handle(Window& window);

}  // namespace appshell::win32
