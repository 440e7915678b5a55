#pragma once
// The tunnel's child programs (the engine, the relay clients): how each is set up, waited for and
// ended.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace velmor::child_process {

inline constexpr std::chrono::milliseconds noLimit{-1};

// Program, arguments and working directory; no standard input; tied to this process's life.
void prepare(QProcess& process, const QString& program, const QStringList& arguments, const QString& workingDirectory);
// Completes with true once the process has exited, false when the limit passed first.
QCoro::Task<bool> waitForExit(QPointer<QProcess> process, std::chrono::milliseconds limit);
// Completes with false when the program could not be started at all.
QCoro::Task<bool> waitForStart(QPointer<QProcess> process);
// Sends the termination request once; the process is killed when it outlives the grace period.
void end(QProcess* process, std::chrono::milliseconds grace);

}  // namespace velmor::child_process
