// Linked into every Windows suite: the suite, every process it starts and all those start in
// turn share a kill-on-close job that only the suite holds, so none outlives it however it ends.
// A broken rule of the process layer then fails its suite at once, rather than leaving processes
// behind that hold ctest's output pipe open until its time-out. A crash ends the suite at once
// too, with the fault's code and a line saying so, instead of waiting for a debugger.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI end_on_crash(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  char line[128];
  const int n = std::snprintf(line, sizeof line, "the suite crashed: exception 0x%08lX at %p\n",
                              record.ExceptionCode, record.ExceptionAddress);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool kHeld = [] {
  SetUnhandledExceptionFilter(&end_on_crash);
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // The handle stays open for the suite's whole life; the system closes it at the end.
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
         AssignProcessToJobObject(job, GetCurrentProcess());
}();

}  // namespace
