#include <windows.h>

#include "appshell/base/os_error.hpp"
#include "appshell/base/wide_text.hpp"
#include "appshell/runtime/stack_thread.hpp"

// Names a thread (Windows 10 1607 and later); kernel32 exports it, this mingw's headers do not
// declare it.
extern "C" __declspec(dllimport) HRESULT WINAPI
    SetThreadDescription(HANDLE thread, PCWSTR description);

namespace appshell {
namespace {

struct Start {
  const char* name;
  UniqueFunction<void()> body;
};

DWORD WINAPI entry(void* start) {
  auto& s = *static_cast<Start*>(start);
  SetThreadDescription(GetCurrentThread(), to_wide(s.name).c_str());
  s.body();
  return 0;
}

}  // namespace

Result<void> run_on_stack_thread(std::size_t stack_size, const char* name,
                                 UniqueFunction<void()> body) {
  Start start{name, std::move(body)};
  // The size is what the thread reserves, not what it commits at once.
  HANDLE thread =
      CreateThread(nullptr, stack_size, &entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return make_error(os_error_text(static_cast<int>(GetLastError())));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace appshell
