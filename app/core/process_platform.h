#pragma once
// What differs between platforms when the tunnel controller runs its child programs.

#include <QFileInfo>
#include <QProcess>
#include <QString>

namespace velmor::process_platform {

// "sing-box" becomes "sing-box.exe" on Windows.
QString programFileName(const QString& baseName);

// Directory and file name joined with the platform's separator.
QString joinPath(const QString& directory, const QString& name);

// Call before start: the child is to die when this process dies, even by a crash.
void bindToParent(QProcess& process);
// Call once the child has started (Windows puts it into the kill-on-close job here).
void adoptStarted(QProcess& process);

// The platform's default termination request: SIGTERM on Linux, immediate termination on Windows.
void requestTermination(QProcess& process);
// True where requestTermination ends the process at once, so no grace period applies.
bool terminationIsImmediate();

// True when the engine's error output, lower-cased, reads as this platform's own wording for a
// lack of privileges (on Linux "operation not permitted"; Windows' own texts are matched as they are).
bool saysMissingPrivileges(const QString& lowerErrorOutput);

// True while a process with this id runs. A reused id reads as running, which errs on the safe side
// for its caller (a directory that may still be in use is left alone).
bool processRunning(qint64 pid);

// True when the file belongs to the user this process runs as. On Windows the temporary directory
// is the user's own, so everything in it is.
bool ownedByCurrentUser(const QFileInfo& file);

}  // namespace velmor::process_platform
