#pragma once
// Windows on Win32. The web view (WebView2) is not part of this build: each window keeps a plain
// client area, the place where its web view would be created.
#include <memory>

#include "appshell/base/result.hpp"
#include "appshell/core/shell.hpp"

namespace appshell::win32 {

// Fails when the window classes cannot be registered or the main thread's message window
// cannot be made. Call on the thread that runs the loop.
Result<std::unique_ptr<Backend>> make_backend();

// The system's handle (an HWND) of a window this backend made: what a web view is created on.
void* native_handle(Window& window);

}  // namespace appshell::win32
