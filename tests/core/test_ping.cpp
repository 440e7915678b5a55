/*
 * Checks the median and the TCP ping against real loopback sockets: a listener that answers, a
 * port that refuses and a listener whose backlog is full. Listener and ping share one thread, so
 * connections are counted only while an event loop runs, inside QCoro::waitFor, accepts() or
 * qWait. The time bounds tell a quick refusal from a try that used up its limit.
 */
#include "core/ping.h"

#include "net_support/loopback_peers.h"
#include "ports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <sys/socket.h>


#include <vector>

using velmor::median;
using velmor::tcpPing;
using velmor::test::StalledListener;
using namespace std::chrono_literals;

namespace {

// A loopback port that nothing listens on, and that the system gives to no socket by itself.
quint16 closedPort() { return velmor::fixtures::portOutsideAutomaticRange(SOCK_STREAM); }

// Counts the connections a listener accepts and the bytes they carry.
struct CountingListener {
  QTcpServer server;
  int accepted = 0;
  qint64 received = 0;
  CountingListener() {
    // Port 0 lets the system choose a free port; the tests read it back with serverPort().
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* s = server.nextPendingConnection()) {
        ++accepted;
        // Bytes that came before readyRead was connected would otherwise go uncounted.
        received += s->readAll().size();
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] { received += s->readAll().size(); });
        // Both signals may come for one socket; a second deleteLater has no further effect.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::errorOccurred, s, &QObject::deleteLater);
      }
    });
  }
  // Runs the event loop until the listener has accepted `n` connections.
  bool accepts(int n) {
    return QTest::qWaitFor([&] { return accepted >= n; }, 2000);
  }
};

}  // namespace

TEST(Median, UpperMiddleOfTheSortedCopy) {
  struct Case {
    QList<int> samples;
    std::optional<int> expected;
  };
  // The sample at index size/2 after sorting: {25, 40} gives index 1, so 40, and {40, 50, 60, 70}
  // gives index 2, so 60.
  for (const auto& c : std::vector<Case>{{{}, std::nullopt},
                                         {{7}, 7},
                                         {{30, 10, 20}, 20},
                                         {{40, 25}, 40},
                                         {{50, 60, 40, 70}, 60},
                                         {{5, 5, 1, 5}, 5}}) {
    QList<int> argument = c.samples;
    EXPECT_EQ(median(argument), c.expected);
    // The caller's list must keep its order.
    EXPECT_EQ(argument, c.samples);
  }
}

TEST(TcpPing, MeasuresEachTryAgainstAnAnsweringListener) {
  CountingListener listener;
  QElapsedTimer t;
  t.start();
  auto ms = QCoro::waitFor(tcpPing("127.0.0.1", listener.server.serverPort(), 3, 2s));
  ASSERT_TRUE(ms.has_value());
  EXPECT_GE(*ms, 0);
  // The result is the median of single tries, so it cannot exceed the time of the whole run.
  EXPECT_LE(*ms, t.elapsed());
  // The system completes a connection before the listener accepts it, so the ping can end before
  // the count reaches three.
  ASSERT_TRUE(listener.accepts(3));
  QTest::qWait(50);  // a fourth connection or any data would arrive by now
  EXPECT_EQ(listener.accepted, 3);
  EXPECT_EQ(listener.received, 0);
}

TEST(TcpPing, ResolvesNamesAsPartOfTheConnect) {
  CountingListener listener;
  auto ms = QCoro::waitFor(tcpPing("localhost", listener.server.serverPort(), 1, 2s));
  EXPECT_TRUE(ms.has_value());
}

TEST(TcpPing, ZeroTriesMakeNoConnection) {
  CountingListener listener;
  EXPECT_EQ(QCoro::waitFor(tcpPing("127.0.0.1", listener.server.serverPort(), 0)), std::nullopt);
  QTest::qWait(50);  // no connection may arrive
  EXPECT_EQ(listener.accepted, 0);
}

TEST(TcpPing, RefusedTriesAreNoSamplesAndFailFast) {
  quint16 port = closedPort();
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(QCoro::waitFor(tcpPing("127.0.0.1", port, 3, 3s)), std::nullopt);
  EXPECT_LT(t.elapsed(), 1500);  // three refusals, not three time limits
}

TEST(TcpPing, PortsOutsideTheRangeNeverConnect) {
  // Cut to 16 bits, 65536 + 443 would become 443, a real port.
  for (int port : {0, -1, 65536, 65536 + 443}) {
    EXPECT_EQ(QCoro::waitFor(tcpPing("127.0.0.1", port, 1, 500ms)), std::nullopt) << port;
  }
}

TEST(TcpPing, GivesUpAtTheTimeLimit) {
  StalledListener listener;
  ASSERT_TRUE(listener.stalled()) << "could not fill the listener's backlog";
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(QCoro::waitFor(tcpPing("127.0.0.1", listener.port(), 2, 300ms)), std::nullopt);
  // Two tries of 300 ms each; the 20 ms allow for timers that fire slightly early.
  EXPECT_GE(t.elapsed(), 2 * 300 - 20);
  EXPECT_LT(t.elapsed(), 2 * 300 + 1000);
}

TEST(TcpPing, SeveralPingsRunAtOnce) {
  CountingListener open;
  StalledListener stalled;
  ASSERT_TRUE(stalled.stalled());
  quint16 refused = closedPort();
  // A QCoro task starts running when it is called, so all three pings are under way before the
  // first wait.
  auto a = tcpPing("127.0.0.1", stalled.port(), 1, 400ms);
  auto b = tcpPing("127.0.0.1", open.server.serverPort(), 2, 2s);
  auto c = tcpPing("127.0.0.1", refused, 2, 2s);
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(QCoro::waitFor(std::move(b)).has_value());
  EXPECT_EQ(QCoro::waitFor(std::move(c)), std::nullopt);
  EXPECT_LT(t.elapsed(), 350);  // neither waited for the stalled one
  // Awaited last, so its 400 ms limit cannot hide a delay in the others, and it ends before the
  // listeners go.
  EXPECT_EQ(QCoro::waitFor(std::move(a)), std::nullopt);
}
