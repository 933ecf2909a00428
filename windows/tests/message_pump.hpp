#pragma once
// The suites' wait on a window's thread: it keeps the thread's messages flowing while it waits.
#include <windows.h>

#include <chrono>
#include <functional>

namespace wintest {

// Runs this thread's messages until `holds`; false once a generous deadline has passed. A quit
// message is left for the loop it is meant for.
inline bool pump_until(const std::function<bool()>& holds,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return holds();
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (holds()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

}  // namespace wintest
