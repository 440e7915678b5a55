#include "core/process_platform.h"

#ifdef _WIN32
#include "core/child_job_win.h"
#else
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

void adoptStarted(QProcess& process) { child_job::adopt(static_cast<unsigned long>(process.processId())); }

void requestTermination(QProcess& process) { process.kill(); }

bool terminationIsImmediate() { return true; }

bool saysMissingPrivileges(const QString&) { return false; }

#else

QString programFileName(const QString& baseName) { return baseName; }

QString joinPath(const QString& directory, const QString& name) {
  return directory + QLatin1Char('/') + name;
}

void bindToParent(QProcess& process) {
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

bool saysMissingPrivileges(const QString& lowerErrorOutput) {
  return lowerErrorOutput.contains(QLatin1String("operation not permitted"));
}

#endif

}  // namespace velmor::process_platform
