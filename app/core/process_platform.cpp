/*
 * Holds two sets of the same functions, one for Windows and one for Linux, so that callers need no
 * platform branches of their own. Tying a child's life to this process takes a call on either side
 * of the start: bindToParent does the work on Linux and adoptStarted does it on Windows, each
 * being empty on the other platform. Callers therefore make both calls, in that order.
 */
#include "core/process_platform.h"

#ifdef _WIN32
#include "core/child_job_win.h"

#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace velmor::process_platform {

#ifdef _WIN32

QString programFileName(const QString& baseName) { return baseName + QStringLiteral(".exe"); }

QString joinPath(const QString& directory, const QString& name) {
  return directory + QLatin1Char('\\') + name;
}

void bindToParent(QProcess&) {}

// The job takes a process id, which exists only after the start.
void adoptStarted(QProcess& process) { child_job::adopt(static_cast<unsigned long>(process.processId())); }

// QProcess::terminate posts a close message on Windows, which a console program without a window
// does not receive, hence kill. terminationIsImmediate has to agree with this choice.
void requestTermination(QProcess& process) { process.kill(); }

bool terminationIsImmediate() { return true; }

bool saysMissingPrivileges(const QString&) { return false; }

bool processRunning(qint64 pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
  DWORD code = 0;
  // A process that has exited can still be opened while a handle to it remains, so opening it
  // proves nothing; the exit code tells.
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

bool ownedByCurrentUser(const QFileInfo&) { return true; }

#else

QString programFileName(const QString& baseName) { return baseName; }

QString joinPath(const QString& directory, const QString& name) {
  return directory + QLatin1Char('/') + name;
}

void bindToParent(QProcess& process) {
  // Taken before the fork, because the modifier runs in the child, where getpid would give the
  // child's own id.
  const pid_t parent = getpid();
  process.setChildProcessModifier([parent] {
    // SIGKILL: an orphaned engine must not keep the machine's traffic captured.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl.
    if (getppid() != parent) _exit(127);
  });
}

void adoptStarted(QProcess&) {}

void requestTermination(QProcess& process) { process.terminate(); }

bool terminationIsImmediate() { return false; }

// The search is case-sensitive, so text that has not been lower-cased first would not match.
bool saysMissingPrivileges(const QString& lowerErrorOutput) {
  return lowerErrorOutput.contains(QLatin1String("operation not permitted"));
}

bool processRunning(qint64 pid) {
  // To kill, zero and negative ids mean process groups: 0 would address the caller's own group and
  // succeed.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
  // belongs to someone else.
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool ownedByCurrentUser(const QFileInfo& file) { return file.ownerId() == ::geteuid(); }

#endif

}  // namespace velmor::process_platform
