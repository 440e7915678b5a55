#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace velmor::host {

namespace {
constexpr int kAnswerMs = 2000;
const QByteArray kToFront = "front\n";
}  // namespace

QString SingleInstance::address() {
#ifdef _WIN32
  return QStringLiteral("velmor_gaming-%1").arg(qEnvironmentVariable("USERNAME"));
#else
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QDir(runtime).filePath(QStringLiteral("velmor_gaming.socket"));
  return QDir::temp().filePath(QStringLiteral("velmor_gaming-%1.socket").arg(getuid()));
#endif
}

bool SingleInstance::askRunning() {
  QLocalSocket socket;
  socket.connectToServer(address());
  if (!socket.waitForConnected(kAnswerMs)) return false;
  socket.write(kToFront);
  socket.waitForBytesWritten(kAnswerMs);
  socket.disconnectFromServer();
  return true;
}

void SingleInstance::listen(std::function<void()> toFront) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(address())) {
    // Nobody answered at this address (askRunning): what is left there is a crashed run's.
    QLocalServer::removeServer(address());
    server_.listen(address());
  }
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this, toFront] {
    while (QLocalSocket* s = server_.nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::readyRead, s, [s, toFront] {
        if (s->readAll().contains(kToFront)) toFront();
      });
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

}  // namespace velmor::host
