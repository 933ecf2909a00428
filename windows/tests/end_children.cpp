// Linked into every Windows suite: the suite, every process it starts and all those start in
// turn share a kill-on-close job that only the suite holds, so none outlives it however it ends.
// A broken rule of the process layer then fails its suite at once, rather than leaving processes
// behind that hold ctest's output pipe open until its time-out.
#include <windows.h>

namespace {

const bool kHeld = [] {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // The handle stays open for the suite's whole life; the system closes it at the end.
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
         AssignProcessToJobObject(job, GetCurrentProcess());
}();

}  // namespace
