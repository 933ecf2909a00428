// The shell facility's Windows half: a kill-on-close job object that holds every child the page
// starts, a reader per pipe, and ShellExecuteExW.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "appshell/facilities/shell_facility_platform.hpp"

namespace appshell::shell_platform {
namespace {

// The job that the system ends, with everything in it, when its last handle closes: when the
// host ends, however it ends. None when it could not be made; the children then run free.
process::Handle make_job() {
  process::Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    job.reset();
  }
  return job;
}

std::wstring widen(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Reads one pipe to its end; the sink's calls are taken under `lock`.
void read_pipe(process::Handle& pipe, int stream, PipeSink& sink, std::mutex& lock) {
  static constexpr DWORD kChunk = 65536;
  std::string buffer(kChunk, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(pipe.get(), buffer.data(), kChunk, &n, nullptr)) {
      const DWORD code = GetLastError();
      std::lock_guard held(lock);
      if (code != ERROR_BROKEN_PIPE) sink.failed(process::os_error(static_cast<int>(code)).message);
      break;
    }
    if (n == 0) continue;  // a zero-byte write, not the end
    std::lock_guard held(lock);
    sink.data(stream, {buffer.data(), n});
  }
  std::lock_guard held(lock);
  sink.end(stream);
  pipe.reset();
}

}  // namespace

struct Children::State {
  process::Handle job = make_job();
  std::atomic<bool> stopped{false};
};

Children::Children() : state_(std::make_unique<State>()) {}
Children::~Children() = default;

void Children::prepare(process::Command& command) { command.job = state_->job.get(); }

// The job holds them; nothing to list.
void Children::started(process::ProcessId) {}
void Children::reaped(process::ProcessId) {}

bool Children::read(process::Handle& out, process::Handle& err, PipeSink& sink) {
  std::mutex lock;
  std::thread errReader;
  if (err) {
    try {
      errReader = std::thread([&] { read_pipe(err, 1, sink, lock); });
    } catch (const std::system_error& e) {
      std::lock_guard held(lock);
      sink.failed(std::string("cannot read the child's standard error: ") + e.what());
      sink.end(1);
      err.reset();
    }
  }
  if (out) read_pipe(out, 0, sink, lock);
  if (errReader.joinable()) errReader.join();
  return !state_->stopped;
}

// Ends everything in the job: a pipe that a child's own child still held ends with it, and so
// the reads under way.
void Children::stop() {
  state_->stopped = true;
  if (state_->job) TerminateJobObject(state_->job.get(), 1);
}

void Children::release() {}

Result<void> open_address(const std::string& address) {
  // Some handlers are reached through COM; a thread that cannot have it still tries.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = widen(address);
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
