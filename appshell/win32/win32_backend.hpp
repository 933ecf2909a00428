#pragma once
// Windows on Win32, each with its web view on the installed WebView2 Runtime over its client
// area.
#include <cstdint>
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

// A rectangle of the screen in physical pixels, as the system gives it (right and bottom
// excluded).
struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The monitor a window is told it is on, from the system's two rectangles of it: the whole area
// and the work area (without the taskbar). The page places the window against the whole area's
// corner, so that is the one given; `dpi` is the monitor's (96 is a scale factor of 1).
Monitor describe_monitor(const ScreenRect& whole, const ScreenRect& work, unsigned dpi);

}  // namespace appshell::win32
