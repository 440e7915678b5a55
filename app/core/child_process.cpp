/*
 * Prepares child processes, waits in coroutines for their start or exit, and ends them by request,
 * with a kill after a grace period where termination is not immediate. The waits hold a QPointer
 * because the process may be deleted while they are suspended; a deleted process counts as exited,
 * but not as started.
 */
#include "core/child_process.h"

#include "core/process_platform.h"
#include "core/wakeup.h"

#include <QTimer>

namespace velmor::child_process {

namespace pp = process_platform;

void prepare(QProcess& process, const QString& program, const QStringList& arguments, const QString& workingDirectory) {
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingDirectory);
  process.setStandardInputFile(QProcess::nullDevice());
  pp::bindToParent(process);
}

QCoro::Task<bool> waitForExit(QPointer<QProcess> process, std::chrono::milliseconds limit) {
  if (!process || process->state() == QProcess::NotRunning) co_return true;
  Wakeup wake;
  QObject::connect(process, &QProcess::finished, &wake, &Wakeup::fired);
  co_await wake.within(limit);
  // The state is read afresh, so a limit that passes with the process still running gives false.
  co_return !process || process->state() == QProcess::NotRunning;
}

QCoro::Task<bool> waitForStart(QPointer<QProcess> process) {
  // QCoro's own wait sleeps through a failed start until its time limit.
  const auto failed = [&process] { return !process || process->error() == QProcess::FailedToStart; };
  if (failed()) co_return false;
  if (process->state() == QProcess::Starting) {
    Wakeup wake;
    QObject::connect(process, &QProcess::started, &wake, &Wakeup::fired);
    QObject::connect(process, &QProcess::errorOccurred, &wake, &Wakeup::fired);
    co_await wake.within(std::chrono::seconds(30));
  }
  // A process that started and has already exited counts as started; one still starting after 30
  // seconds does not.
  co_return !failed() && process->state() != QProcess::Starting;
}

void end(QProcess* process, std::chrono::milliseconds grace) {
  if (!process || process->state() == QProcess::NotRunning) return;
  // A repeated call must not send a second request or start another kill timer.
  if (process->property("velmorEnding").toBool()) return;
  process->setProperty("velmorEnding", true);
  pp::requestTermination(*process);
  if (!pp::terminationIsImmediate()) {
    // The engine removes its routes on SIGTERM, which can take seconds; past the grace it is killed.
    QTimer::singleShot(grace, process, [process] {
      // The process is the timer's context, so deleting it first cancels this call.
      if (process->state() != QProcess::NotRunning) process->kill();
    });
  }
}

}  // namespace velmor::child_process
