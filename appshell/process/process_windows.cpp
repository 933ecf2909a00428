// The process layer on Windows: CreateProcessW with an explicit list of the handles the child
// inherits, the pipes read by a thread each, TerminateProcess.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "appshell/base/wide_text.hpp"
#include "appshell/process/child_state.hpp"

namespace appshell::process {
namespace {

constexpr std::string_view kWinApiNulMessage = "strings passed to WinAPI cannot contain NULs";

Error last_error() { return os_error(static_cast<int>(GetLastError())); }

const std::wstring& own_folder() {
  static const std::wstring folder = [] {
    const std::wstring path = executable_path();
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
  }();
  return folder;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring join(std::wstring folder, std::wstring_view name) {
  if (!folder.empty() && !is_separator(folder.back())) folder.push_back(L'\\');
  folder += name;
  return folder;
}

bool ends_in_exe(std::wstring_view name) {
  if (name.size() < 4) return false;
  std::wstring_view tail = name.substr(name.size() - 4);
  static constexpr std::wstring_view kExe = L".exe";
  for (std::size_t i = 0; i < 4; ++i) {
    const wchar_t c = tail[i];
    if ((c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != kExe[i]) return false;
  }
  return true;
}

// The folders a bare name is searched in, in their order; the working folder is none of them.
std::vector<std::wstring> search_folders() {
  std::vector<std::wstring> folders;
  folders.push_back(own_folder());
  folders.push_back(
      system_text([](wchar_t* buf, std::uint32_t size) { return GetSystemDirectoryW(buf, size); }));
  folders.push_back(system_text(
      [](wchar_t* buf, std::uint32_t size) { return GetWindowsDirectoryW(buf, size); }));
  const std::wstring path = system_text(
      [](wchar_t* buf, std::uint32_t size) { return GetEnvironmentVariableW(L"PATH", buf, size); });
  std::wstring_view rest(path);
  while (!rest.empty()) {
    const auto semicolon = rest.find(L';');
    folders.emplace_back(rest.substr(0, semicolon));
    if (semicolon == std::wstring_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  std::erase_if(folders, [](const std::wstring& folder) { return folder.empty(); });
  return folders;
}

Result<std::wstring> resolve(std::string_view program) {
  if (program.empty() || program.back() == '/' || program.back() == '\\') {
    return fixed_error(ErrorKind::InvalidInput, kNoFileNameMessage);
  }
  const std::wstring name = to_wide(program);
  if (program.find_first_of("/\\") != std::string_view::npos) {
    if (program.find('\0') != std::string_view::npos) {
      return fixed_error(ErrorKind::InvalidInput, kWinApiNulMessage);
    }
    if (ends_in_exe(name)) return name;
    std::wstring with_exe = name + L".exe";
    if (exists(with_exe)) return with_exe;
    return name;  // the start finds out whether it exists
  }
  if (program.find('\0') != std::string_view::npos) {
    return fixed_error(ErrorKind::InvalidInput, kNulMessage);
  }
  const std::wstring file = program.find('.') == std::string_view::npos ? name + L".exe" : name;
  for (const auto& folder : search_folders()) {
    std::wstring candidate = join(folder, file);
    if (exists(candidate)) return candidate;
  }
  return fixed_error(ErrorKind::NotFound, kNotFoundMessage);
}

// Appends one argument so that CommandLineToArgvW and the C runtime both give it back whole:
// quoted when empty or holding a blank or tab, each quote escaped, and the backslashes before
// a quote (the argument's own or the closing one) doubled.
void append_argument(std::wstring& line, std::wstring_view arg) {
  const bool quoted = arg.empty() || arg.find_first_of(L" \t") != std::wstring_view::npos;
  if (quoted) line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(2 * backslashes + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(quoted ? 2 * backslashes : backslashes, L'\\');
  if (quoted) line.push_back(L'"');
}

std::wstring command_line(const Command& command) {
  // The program's name is read up to the next quote, with no escapes: a file name holds none.
  std::wstring line = L"\"" + to_wide(command.program) + L"\"";
  for (const auto& arg : command.args) {
    line.push_back(L' ');
    append_argument(line, to_wide(arg));
  }
  return line;
}

// Held from the set-up of a child's streams to its creation.
std::mutex& spawn_mutex() {
  static std::mutex m;
  return m;
}

// The job that holds every child of the page's group, and all they start in turn. Its one
// handle is never closed: when this process ends, however it ends, the system closes
// it and ends everything in the job.
Result<HANDLE> group_job() {
  static const HANDLE job = [] {
    const HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return created;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      CloseHandle(created);
      return HANDLE(nullptr);
    }
    return created;
  }();
  if (job == nullptr) return make_error("cannot create the job object for child processes");
  return job;
}

// An inheritable copy of `handle`, for the child.
Result<Handle> inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return last_error();
  }
  return Handle(copy);
}

// The attribute list naming the only handles the child inherits.
class HandleList {
 public:
  Result<void> init(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_error();
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    return {};
  }
  ~HandleList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // read by the list until it is deleted
  std::vector<std::max_align_t> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Appends everything the pipe gives to `buf` until its writers have all closed it.
Result<void> read_to_end(Handle& pipe, Bytes& buf) {
  char chunk[64 * 1024];
  Result<void> result;
  while (pipe) {
    DWORD n = 0;
    if (!ReadFile(pipe.get(), chunk, sizeof chunk, &n, nullptr)) {
      if (GetLastError() != ERROR_BROKEN_PIPE) result = last_error();
      pipe.reset();
    } else {
      buf.append(chunk, n);  // a zero-byte read is a zero-byte write, not the end
    }
  }
  return result;
}

}  // namespace

// --- Handle ---

bool Handle::valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

void Handle::reset(NativeHandle handle) {
  if (valid()) CloseHandle(handle_);
  handle_ = handle;
}

// --- Child ---

// The process handle keeps the child's id from being reused; closing it leaves the child be.
Child::~Child() = default;

Result<ExitStatus> Child::wait() {
  {
    std::lock_guard lock(state_->mutex);
    state_->in.reset();
    if (state_->status) return *state_->status;
  }
  if (WaitForSingleObject(state_->process.get(), INFINITE) == WAIT_FAILED) return last_error();
  DWORD code = 0;
  if (!GetExitCodeProcess(state_->process.get(), &code)) return last_error();
  std::lock_guard lock(state_->mutex);
  state_->status = ExitStatus::exited(static_cast<int>(code));
  return *state_->status;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->status) return std::optional<ExitStatus>(*state_->status);
  }
  switch (WaitForSingleObject(state_->process.get(), 0)) {
    case WAIT_TIMEOUT:
      return std::optional<ExitStatus>();
    case WAIT_FAILED:
      return last_error();
    default:
      break;
  }
  auto status = wait();
  if (!status) return status.error();
  return std::optional<ExitStatus>(*status);
}

Result<void> Child::kill() {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return {};
  if (!TerminateProcess(state_->process.get(), 1)) {
    const DWORD code = GetLastError();
    // Refused because it has already ended: there is nothing left to end.
    if (WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
    return os_error(static_cast<int>(code));
  }
  return {};
}

Result<Output> Child::wait_with_output() {
  {
    std::lock_guard lock(state_->mutex);
    state_->in.reset();
  }
  Output output;
  // Standard error on a thread of its own, standard output here.
  Result<void> err_read;
  std::thread err_reader;
  try {
    err_reader = std::thread([&] {
      try {
        err_read = read_to_end(state_->err, output.stderr_bytes);
      } catch (const std::bad_alloc&) {
        err_read = make_error("the child's standard error does not fit in memory");
        state_->err.reset();
      }
    });
  } catch (const std::system_error& e) {
    return make_error(std::string("cannot read the child's standard error: ") + e.what());
  }
  Result<void> out_read = read_to_end(state_->out, output.stdout_bytes);
  err_reader.join();
  // The child is waited for even when reading failed.
  auto status = wait();
  if (!out_read) return out_read.error();
  if (!err_read) return err_read.error();
  if (!status) return status.error();
  output.status = *status;
  return output;
}

// --- starting ---

Result<std::string> find_program(std::string_view program) {
  auto found = resolve(program);
  if (!found) return found.error();
  return from_wide(*found);
}

Result<Child> spawn(const Command& command) {
  auto program = resolve(command.program);
  if (!program) return program.error();
  if (auto args = check_args(command.args); !args) return args.error();
  std::wstring line = command_line(command);

  auto state = std::make_unique<Child::State>();
  state->flags = command.creation_flags;

  std::lock_guard lock(spawn_mutex());
  // The child's ends, inheritable; closed in the host once the child exists.
  Handle child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  Handle* parent_ends[3] = {&state->in, &state->out, &state->err};
  static constexpr DWORD kStdHandles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool only_inherited = true;  // and so left to the system's defaults when the host has none
  for (int stream = 0; stream < 3; ++stream) {
    switch (modes[stream]) {
      case Stdio::Inherit: {
        const HANDLE own = GetStdHandle(kStdHandles[stream]);
        if (own == nullptr || own == INVALID_HANDLE_VALUE) break;  // the host has none
        auto copy = inheritable_copy(own);
        if (!copy) return copy.error();
        child_ends[stream] = std::move(*copy);
        break;
      }
      case Stdio::Null: {
        only_inherited = false;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE null =
            CreateFileW(L"NUL", stream == 0 ? GENERIC_READ : GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE) return last_error();
        child_ends[stream].reset(null);
        break;
      }
      case Stdio::Piped: {
        only_inherited = false;
        HANDLE read = nullptr, write = nullptr;
        if (!CreatePipe(&read, &write, nullptr, 0)) return last_error();
        Handle read_end(read), write_end(write);
        Handle& child_end = stream == 0 ? read_end : write_end;
        if (!SetHandleInformation(child_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
          return last_error();
        }
        child_ends[stream] = std::move(child_end);
        *parent_ends[stream] = std::move(stream == 0 ? write_end : read_end);
        break;
      }
    }
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<HANDLE> inherited;
  for (const auto& end : child_ends) {
    if (end) inherited.push_back(end.get());
  }
  if (!only_inherited || !inherited.empty()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_ends[0].get();
    startup.StartupInfo.hStdOutput = child_ends[1].get();
    startup.StartupInfo.hStdError = child_ends[2].get();
  }
  HandleList list;
  DWORD flags = command.creation_flags;
  HANDLE job = nullptr;
  if (command.page_group) {
    auto found = group_job();
    if (!found) return found.error();
    job = *found;
    flags |= CREATE_SUSPENDED;  // in the job before it can start anything
  }
  if (!inherited.empty()) {
    if (auto r = list.init(inherited); !r) return r.error();
    startup.lpAttributeList = list.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags,
                      nullptr, nullptr, &startup.StartupInfo, &info)) {
    return last_error();
  }
  Handle thread(info.hThread);
  state->process.reset(info.hProcess);
  state->pid = info.dwProcessId;
  if (job != nullptr) {
    if (!AssignProcessToJobObject(job, info.hProcess) ||
        ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      const Error error = last_error();
      TerminateProcess(info.hProcess, 1);
      return error;
    }
  }
  return Child(std::move(state));
}

bool end_page_group() {
  auto job = group_job();
  if (!job) return false;
  // Under the spawn lock, so that no child is between its creation and its job meanwhile.
  std::lock_guard lock(spawn_mutex());
  return TerminateJobObject(*job, 1) != 0;
}

}  // namespace appshell::process
