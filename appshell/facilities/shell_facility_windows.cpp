// The shell facility's Windows half: a reader per pipe, which stop() cancels, and
// ShellExecuteExW. The process layer holds the children in its kill-on-close job.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "appshell/base/wide_text.hpp"
#include "appshell/facilities/shell_facility_platform.hpp"

namespace appshell::shell_platform {
// The threads blocked in a read of a child's pipe, which stop() wakes: a child's own child may
// hold a pipe for as long as it likes, and the host does not wait for it at exit. A reader is
// listed by its id, which cannot fail; stop() opens it by that id (the id stays the reader's
// while it is listed, as it leaves the list before it ends).
struct Children::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<DWORD> readers;
  bool stopped = false;

  // Reads one pipe to its end, or until stop(); the sink's calls are taken under `lock`.
  void read_pipe(process::Handle& pipe, int stream, PipeSink& sink, std::mutex& lock) {
    const DWORD self = GetCurrentThreadId();
    {
      std::lock_guard held(mutex);
      readers.insert(self);
    }
    static constexpr DWORD kChunk = 65536;
    std::string buffer(kChunk, '\0');
    for (;;) {
      {
        std::lock_guard held(mutex);
        if (stopped) break;
      }
      DWORD n = 0;
      if (!ReadFile(pipe.get(), buffer.data(), kChunk, &n, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_OPERATION_ABORTED) continue;  // stop() or not, the loop decides
        std::lock_guard held(lock);
        if (code != ERROR_BROKEN_PIPE) {
          sink.failed(process::os_error(static_cast<int>(code)).message);
        }
        break;
      }
      if (n == 0) continue;  // a zero-byte write, not the end
      std::lock_guard held(lock);
      sink.data(stream, {buffer.data(), n});
    }
    {
      std::lock_guard held(lock);
      sink.end(stream);
    }
    pipe.reset();
    std::lock_guard held(mutex);
    readers.erase(self);
    changed.notify_all();
  }
};

Children::Children() : state_(std::make_unique<State>()) {}
Children::~Children() = default;

bool Children::read(process::Handle& out, process::Handle& err, PipeSink& sink) {
  std::mutex lock;
  std::thread errReader;
  if (err) {
    try {
      errReader = std::thread([&] { state_->read_pipe(err, 1, sink, lock); });
    } catch (const std::system_error& e) {
      std::lock_guard held(lock);
      sink.failed(std::string("cannot read the child's standard error: ") + e.what());
      sink.end(1);
      err.reset();
    }
  }
  if (out) state_->read_pipe(out, 0, sink, lock);
  if (errReader.joinable()) errReader.join();
  std::lock_guard held(state_->mutex);
  return !state_->stopped;
}

// A read blocked in the system is cancelled; one about to start sees the flag. The cancel is
// repeated until every reader has gone, as one may enter its read just after a cancel (or the
// system may refuse, for a moment, to open a reader).
void Children::stop() {
  std::unique_lock held(state_->mutex);
  state_->stopped = true;
  while (!state_->readers.empty()) {
    for (const DWORD reader : state_->readers) {
      if (const HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, reader)) {
        CancelSynchronousIo(thread);
        CloseHandle(thread);
      }
    }
    state_->changed.wait_for(held, std::chrono::milliseconds(10));
  }
}

Result<void> open_address(const std::string& address) {
  // Some handlers are reached through COM; a thread that cannot have it still tries.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = to_wide(address);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ShellExecuteExW(&info);
  const DWORD code = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return process::os_error(static_cast<int>(code));
  return {};
}

}  // namespace appshell::shell_platform
