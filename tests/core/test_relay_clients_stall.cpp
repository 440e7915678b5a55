// A real relay client whose server answers nothing: stalled while a game socket keeps sending
// through it, at rest while the game sends nothing.
#include "core/relay_clients.h"

#include "ports.h"
#include "tunnel_support/tunnel_harness.h"

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace velmor::test {
namespace {

QString generatedKey() {
  QProcess genkey;
  genkey.start(QStringLiteral(VELMOR_MPATH), {QStringLiteral("genkey")});
  genkey.waitForFinished(5000);
  return QString::fromUtf8(genkey.readAllStandardOutput()).trimmed();
}

TEST(RelayClientsStall, StalledWhenTheGameSendsAndNothingAnswersAtRestWhenItSendsNothing) {
  constexpr auto kStallAfter = 3s;  // three lines apart, so that a loaded machine does not miss one
  // Where the server was: a bound socket that never answers.
  QUdpSocket gone;
  ASSERT_TRUE(gone.bind(QHostAddress::LocalHost, 0));
  const QString path = QStringLiteral("127.0.0.1:%1").arg(gone.localPort());
  const QString key = generatedKey();
  ASSERT_FALSE(key.isEmpty());

  for (const bool sending : {true, false}) {
    SCOPED_TRACE(sending ? "the game sends" : "the game is quiet");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyPath = dir.filePath(QStringLiteral("exit.key"));
    {
      QFile file(keyPath);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(key.toUtf8());
    }
    const auto port = fixtures::portOutsideAutomaticRange(SOCK_DGRAM);
    RelayClients clients;
    clients.setProgram(QStringLiteral(VELMOR_MPATH));
    clients.setStallAfter(kStallAfter);
    RelayClients::Launch launch{QStringLiteral("exit-test"), {path}, keyPath, port};
    await(clients.launch(std::move(launch), dir.path(), [] {}));

    // The game: 50 datagrams a second to the client's local port.
    QUdpSocket game;
    QTimer tick;
    tick.setInterval(20ms);
    QObject::connect(&tick, &QTimer::timeout, [&game, port] { game.writeDatagram("ping", QHostAddress::LocalHost, port); });
    if (sending) tick.start();

    const auto stalled = [&clients] {
      const auto exits = clients.figures();
      return exits.size() == 1 && exits[0].stalled;
    };
    if (sending) {
      EXPECT_TRUE(eventually(stalled, kStallAfter + 4s));
    } else {
      // Lines keep coming and nothing is sent: never stalled, well past the limit.
      const bool ever = eventually(stalled, kStallAfter + 2s);
      EXPECT_FALSE(ever);
      ASSERT_EQ(clients.figures().size(), 1);
      EXPECT_EQ(clients.figures()[0].paths.size(), 1) << "no line of figures came";
    }
    tick.stop();
    clients.retire();
    await(clients.awaitEnded());
  }
  EXPECT_TRUE(childPids().empty());
}

}  // namespace
}  // namespace velmor::test
