#include "core/child_job_win.h"

#include <windows.h>

namespace velmor::child_job {

namespace {

// One job for the process's whole life; its handle is never closed, so it closes only when the
// process ends.
HANDLE theJob() {
  static const HANDLE job = [] {
    HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
    if (!h) return h;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      // A job that would not kill its members is worse than none: it hides that nothing is bound.
      ::CloseHandle(h);
      return HANDLE{};
    }
    return h;
  }();
  return job;
}

}  // namespace

bool adopt(unsigned long processId) {
  const HANDLE job = theJob();
  if (!job) return false;
  const HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId);
  if (!child) return false;
  const bool ok = ::AssignProcessToJobObject(job, child) != 0;
  ::CloseHandle(child);
  return ok;
}

}  // namespace velmor::child_job
