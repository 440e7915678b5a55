// velmor-tls-probe URL PINNED_PEM: the backend client, built for Windows, asks URL for a profile
// with only the roots in PINNED_PEM pinned. Prints "accepted" or "refused: <message>"; exit status
// 0 when accepted, 1 when refused, 2 on bad usage.
#include "core/api.h"

#include "backend/await.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: velmor-tls-probe URL PINNED_PEM\n");
    return 2;
  }
  velmor::ApiSettings settings;
  settings.baseAddress = args[1];
  settings.roots = QSslCertificate::fromPath(args[2], QSsl::Pem);
  settings.timeout = settings.connectTimeout = std::chrono::seconds(20);
  velmor::ApiClient client(settings);
  try {
    velmor::test::await(client.profile(QStringLiteral("s-1")));
  } catch (const velmor::ApiException& e) {
    std::printf("refused: %s\n", e.message().toUtf8().constData());
    return 1;
  }
  std::printf("accepted\n");
  return 0;
}
