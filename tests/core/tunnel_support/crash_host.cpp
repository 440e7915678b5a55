// An application that starts a tunnel and then waits to be killed, so a test can show that a
// crashed application takes the engine and the relay clients along.
// Usage: velmor_tunnel_crash_host ENGINE_DIR TEMP_ROOT CONFIG_FILE; prints "connected" once it is.
#include "core/windows_vpn.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: velmor_tunnel_crash_host ENGINE_DIR TEMP_ROOT CONFIG_FILE\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[3]));
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const QString config = QString::fromUtf8(file.readAll());
  velmor::WindowsVpn vpn(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  QObject::connect(&vpn, &velmor::VpnBridge::stateChanged, &vpn, [](const velmor::VpnEvent& e) {
    if (e.state == velmor::VpnState::connected) {
      std::fputs("connected\n", stdout);
      std::fflush(stdout);
    } else if (e.state == velmor::VpnState::error) {
      QCoreApplication::exit(1);
    }
  });
  // The task runs on by itself; its outcome arrives as events.
  vpn.start(config);
  return app.exec();
}
