#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "relay/platform.h"

#include "ports.h"
#include "test_util.h"

namespace velmor::relay::testing {
namespace {

class RelayServer : public ::testing::Test {
 protected:
  Bytes packet(std::uint32_t seq, std::string_view payload, const SessionID& id) {
    Bytes out;
    seal(hmac, seq, std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), id, out);
    return out;
  }
  std::vector<Endpoint> pathsOf(RunningServer& s, const SessionID& id) {
    std::vector<Endpoint> out;
    if (auto info = s.server.session(id))
      for (auto& p : info->paths) out.push_back(p.from);
    return out;
  }
  // Returns once the server has handled everything sent to it before: one more session's packet
  // is answered, and the public socket is read in order.
  void settle(RunningServer& s) {
    SessionID marker = sid;
    marker[0] = static_cast<std::uint8_t>(0xf0 + markers++);
    Peer p;
    p.send(packet(1, "marker", marker), s.address);
    ASSERT_TRUE(p.receive());
  }
  static bool contains(const std::vector<Endpoint>& v, const Endpoint& e) {
    return std::find(v.begin(), v.end(), e) != v.end();
  }

  // Runs a server whose socket already holds what queue sent to it, so that it is readable once
  // and nothing more arrives; true when done held before the time was up.
  bool serveAfterQueueing(const std::function<void(const Endpoint&)>& queue, const std::function<bool()>& done) {
    Server srv;
    srv.Key = testKey();
    srv.Backend = backend;
    asio::ip::udp::socket conn(srv.context());
    conn.open(asio::ip::udp::v4());
    conn.bind(Endpoint(asio::ip::make_address("127.0.0.1"), 0));
    conn.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024));
    queue(conn.local_endpoint());
    std::thread serving([&] { srv.Serve(std::move(conn)); });
    const bool ok = eventually(done);
    srv.Close();
    serving.join();
    return ok;
  }

  Hmac hmac{testKey()};
  SessionID sid{9, 9, 9, 9, 1, 2, 3, 4};
  int markers = 0;
  fixtures::UdpEcho echo;
  Endpoint backend = toEndpoint(echo.address());
};

TEST_F(RelayServer, ForwardsTheFirstCopyAndAnswersOverEveryPath) {
  RunningServer s(backend);
  Peer a, b, c;
  for (Peer* p : {&a, &b, &c}) p->send(packet(1, "ping", sid), s.address);
  // An answer goes over the paths heard by the time it comes back: on a loaded machine the echo
  // may answer the first copy before the others have made their paths. Once all three are
  // known, every answer goes over each of them.
  ASSERT_TRUE(eventually([&] { return pathsOf(s, sid).size() == 3; }));
  const auto paths = pathsOf(s, sid);
  for (Peer* p : {&a, &b, &c}) EXPECT_TRUE(contains(paths, p->address()));
  for (Peer* p : {&a, &b, &c}) p->send(packet(2, "pong", sid), s.address);

  for (Peer* p : {&a, &b, &c}) {
    SCOPED_TRACE(formatAddress(p->address()));
    for (bool answered = false; !answered;) {
      const auto reply = p->receive();
      ASSERT_TRUE(reply) << "no answer to the second number";
      const auto o = open(hmac, *reply);
      ASSERT_TRUE(o);
      EXPECT_EQ(o->sid, sid);
      const std::string payload(o->payload.begin(), o->payload.end());
      if (o->seq == 1u && payload == "ping") continue;  // the first answer, if this path was heard in time
      EXPECT_EQ(o->seq, 2u);
      EXPECT_EQ(payload, "pong");
      answered = true;
    }
  }
  EXPECT_FALSE(a.receive(100ms));  // one echo a number, so one answer a path
  EXPECT_EQ(echo.received(), 2u);
}

TEST_F(RelayServer, DropsBadPacketsSilently) {
  RunningServer s(backend);
  Peer a;
  Bytes wrong;
  seal(Hmac(Bytes(32, 1)), 1, Bytes(4, 1), sid, wrong);
  a.send(wrong, s.address);
  a.send(Bytes(19, 0), s.address);
  a.send(Bytes(1521, 0), s.address);
  a.send(Bytes(3000, 0), s.address);  // longer than the receive buffer
  a.send(packet(1, "ok", sid), s.address);
  ASSERT_TRUE(a.receive());
  EXPECT_EQ(s.server.sessionCount(), 1u);
  EXPECT_EQ(echo.received(), 1u);
}

TEST_F(RelayServer, AFifthAddressDisplacesTheLeastRecentlyHeard) {
  RunningServer s(backend);
  Peer p[5];
  for (int i = 0; i < 4; ++i) {
    p[i].send(packet(static_cast<std::uint32_t>(i + 1), "x", sid), s.address);
    ASSERT_TRUE(eventually([&] { return pathsOf(s, sid).size() == static_cast<std::size_t>(i + 1); }));
    s.step(1s);
  }
  p[0].send(packet(10, "x", sid), s.address);  // p[0] is heard again, so p[1] is now the oldest
  ASSERT_TRUE(eventually([&] { return s.server.session(sid)->lastSeen >= s.now() - 100ms; }));
  s.step(1s);
  p[4].send(packet(11, "x", sid), s.address);
  ASSERT_TRUE(eventually([&] { return contains(pathsOf(s, sid), p[4].address()); }));
  const auto paths = pathsOf(s, sid);
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_FALSE(contains(paths, p[1].address()));
  EXPECT_TRUE(contains(paths, p[0].address()));
}

TEST_F(RelayServer, ASilentPathGetsNothingUntilItIsHeardAgain) {
  RunningServer s(backend);
  Peer a, b;
  b.send(packet(1, "1", sid), s.address);
  ASSERT_TRUE(b.receive());
  s.step(20s);  // exactly the path lifetime: still live
  a.send(packet(2, "2", sid), s.address);
  ASSERT_TRUE(a.receive());
  ASSERT_TRUE(b.receive());
  s.step(1s);  // b is now 21 s old
  a.send(packet(3, "3", sid), s.address);
  ASSERT_TRUE(a.receive());
  EXPECT_FALSE(b.receive(150ms));
  b.send(packet(4, "4", sid), s.address);
  const auto back = b.receive();
  ASSERT_TRUE(back);
  EXPECT_EQ(open(hmac, *back)->seq, 4u);  // the server's numbering went on while b was silent
  ASSERT_TRUE(a.receive());
}

TEST_F(RelayServer, WithNoLivePathTheNumberingStillAdvances) {
  RunningServer s(backend);
  Peer a;
  a.send(packet(1, "1", sid), s.address);
  ASSERT_TRUE(a.receive());
  s.step(21s);
  Peer late;  // a new path: refreshes the session, but a's path stays silent
  // A replayed copy over a's old address would revive it; send fresh numbers from another
  // address, and look at a: nothing reaches it.
  late.send(packet(2, "2", sid), s.address);
  ASSERT_TRUE(late.receive());
  EXPECT_FALSE(a.receive(100ms));
  EXPECT_EQ(s.server.session(sid)->sendSeq, 2u);
}

TEST_F(RelayServer, WithEveryPathStaleBackendDatagramsGoNowhereAndStillTakeANumber) {
  Peer fakeBackend;
  RunningServer s(fakeBackend.address());
  Peer a;
  a.send(packet(1, "hi", sid), s.address);
  Endpoint sessionSocket;
  ASSERT_TRUE(fakeBackend.receive(2000ms, &sessionSocket));
  fakeBackend.send(Bytes{'1'}, sessionSocket);
  ASSERT_TRUE(a.receive());
  s.step(21s);  // the only path is now stale
  fakeBackend.send(Bytes{'2'}, sessionSocket);
  ASSERT_TRUE(eventually([&] { return s.server.session(sid)->sendSeq == 2; }));
  EXPECT_FALSE(a.receive(100ms));
  a.send(packet(2, "back", sid), s.address);  // heard again: live again
  ASSERT_TRUE(fakeBackend.receive());
  fakeBackend.send(Bytes{'3'}, sessionSocket);
  const auto got = a.receive();
  ASSERT_TRUE(got);
  const auto o = open(hmac, *got);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->seq, 3u);
  EXPECT_EQ(std::string(o->payload.begin(), o->payload.end()), "3");
}

TEST_F(RelayServer, BackendDatagramsAboveThePayloadLimitAreDropped) {
  Peer fakeBackend;
  RunningServer s(fakeBackend.address());
  Peer a;
  a.send(packet(1, "hi", sid), s.address);
  Endpoint sessionSocket;
  ASSERT_TRUE(fakeBackend.receive(2000ms, &sessionSocket));
  fakeBackend.send(Bytes(1501, 7), sessionSocket);
  fakeBackend.send(Bytes(1500, 8), sessionSocket);
  const auto got = a.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 1520u);
  EXPECT_EQ(open(hmac, *got)->seq, 1u);  // the dropped one used no number
  EXPECT_FALSE(a.receive(100ms));
}

TEST_F(RelayServer, EachSessionHasABackendPortOfItsOwn) {
  Peer fakeBackend;
  RunningServer s(fakeBackend.address());
  Peer a;
  SessionID other = sid;
  other[0] ^= 1;
  a.send(packet(1, "x", sid), s.address);
  a.send(packet(1, "y", other), s.address);
  Endpoint first, second;
  ASSERT_TRUE(fakeBackend.receive(2000ms, &first));
  ASSERT_TRUE(fakeBackend.receive(2000ms, &second));
  EXPECT_NE(first.port(), second.port());
}

// The limit holds for the whole server, whichever threads the sessions fall to.
TEST_F(RelayServer, SessionLimitDropsNewSessionsOnly) {
  RunningServer s(backend, 0, [](Server& srv) { srv.MaxSession = 3; }, Listen::loopback, 4);
  Peer a;
  for (std::uint8_t i = 0; i < 4; ++i) {
    SessionID id = sid;
    id[3] = i;
    a.send(packet(100, "x", id), s.address);
    if (i < 3) {
      ASSERT_TRUE(a.receive());
    }
  }
  EXPECT_FALSE(a.receive(150ms));
  EXPECT_EQ(s.server.sessionCount(), 3u);
  SessionID first = sid;
  first[3] = 0;
  a.send(packet(101, "again", first), s.address);
  ASSERT_TRUE(a.receive());
}

std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(RelayServer, FiveThousandSessionsWithoutAThreadEachAndNoMore) {
  platform::raiseDescriptorLimit();
  RunningServer s(backend);
  Peer a;
  const std::size_t threadsBefore = threadCount();
  auto idOf = [&](std::uint32_t i) {
    SessionID id = sid;
    std::memcpy(id.data(), &i, sizeof i);
    return id;
  };
  for (std::uint32_t i = 0; i < 5000; i += 250) {
    for (std::uint32_t k = i; k < i + 250; ++k) a.send(packet(k * 7 + 1, "s", idOf(k)), s.address);
    ASSERT_TRUE(eventually([&] { return s.server.sessionCount() == i + 250; })) << s.server.sessionCount();
  }
  EXPECT_LE(threadCount(), threadsBefore + s.server.threads());
  Peer late;
  late.send(packet(1, "full", idOf(5000)), s.address);
  late.send(packet(2, "still here", idOf(0)), s.address);
  const auto got = late.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(open(hmac, *got)->sid, idOf(0));
  EXPECT_EQ(s.server.sessionCount(), 5000u);
  EXPECT_FALSE(s.server.session(idOf(5000)));
}

// Without steering by the system, a session's paths reach different threads' sockets: each
// datagram must still reach the backend once, and each path be answered from the socket it used.
TEST_F(RelayServer, PathsOverDifferentThreadsSocketsAreForwardedOnceAndAnsweredFromTheirOwn) {
  constexpr unsigned kThreads = 3;
  Server srv(kThreads);
  srv.Key = testKey();
  srv.Backend = backend;
  std::vector<asio::ip::udp::socket> sockets;
  std::vector<Endpoint> addresses;
  for (unsigned i = 0; i < kThreads; ++i) {
    sockets.emplace_back(srv.context(i));
    sockets.back().open(asio::ip::udp::v4());
    sockets.back().bind(Endpoint(asio::ip::make_address("127.0.0.1"), 0));
    addresses.push_back(sockets.back().local_endpoint());
  }
  struct Serving {
    Server& srv;
    std::thread thread;
    ~Serving() {
      srv.Close();
      thread.join();
    }
  } serving{srv, std::thread([&] { srv.Serve(std::move(sockets)); })};

  constexpr std::uint32_t kSessions = 6, kDatagrams = 20;
  std::vector<SessionID> ids;
  std::vector<std::array<Peer, kThreads>> paths(kSessions);
  for (std::uint32_t k = 0; k < kSessions; ++k) {
    SessionID id = sid;
    id[3] = static_cast<std::uint8_t>(k);  // owned by thread k mod 3
    ids.push_back(id);
  }
  auto sendAll = [&](std::uint32_t n) {
    for (std::uint32_t k = 0; k < kSessions; ++k)
      for (unsigned p = 0; p < kThreads; ++p) paths[k][p].send(packet(n, "d", ids[k]), addresses[p]);
  };
  // The first datagram makes every path known; an answer that comes before a path's first copy
  // is handled cannot go to it, so that one's answers are not counted.
  sendAll(1);
  for (auto& id : ids) ASSERT_TRUE(eventually([&] { return srv.session(id) && srv.session(id)->paths.size() == kThreads; }));
  for (std::uint32_t n = 2; n <= kDatagrams; ++n) sendAll(n);

  EXPECT_TRUE(eventually([&] { return echo.received() >= kSessions * kDatagrams; }));
  for (std::uint32_t k = 0; k < kSessions; ++k) {
    for (unsigned p = 0; p < kThreads; ++p) {
      // Answers count from 1 per session; every path gets each later one once, from where it sent to.
      std::vector<bool> got(kDatagrams + 1, false);
      for (std::uint32_t n = 2; n <= kDatagrams;) {
        Endpoint from;
        const auto reply = paths[k][p].receive(2000ms, &from);
        ASSERT_TRUE(reply) << "session " << k << " path " << p << " answer " << n;
        EXPECT_EQ(from, addresses[p]);
        const auto o = open(hmac, *reply);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->sid, ids[k]);
        ASSERT_LE(o->seq, kDatagrams);
        EXPECT_FALSE(got[o->seq]) << "answer " << o->seq << " twice";
        got[o->seq] = true;
        if (o->seq > 1) ++n;
      }
      EXPECT_FALSE(paths[k][p].receive(50ms));
    }
    EXPECT_EQ(srv.session(ids[k])->paths.size(), kThreads);
  }
  EXPECT_EQ(echo.received(), kSessions * kDatagrams);
}

TEST_F(RelayServer, ReaperRemovesSessionsSilentForLongerThanIdleTtl) {
  RunningServer s(backend);
  Peer a;
  a.send(packet(50, "x", sid), s.address);
  ASSERT_TRUE(a.receive());
  const auto last = s.server.session(sid)->lastSeen;
  s.server.sweep(last + 120s);
  EXPECT_EQ(s.server.sessionCount(), 1u);
  s.server.sweep(last + 120s + 1ms);
  EXPECT_EQ(s.server.sessionCount(), 0u);
  // The same id numbering on is a new session, whose answers number on from the old session's.
  a.send(packet(51, "y", sid), s.address);
  const auto got = a.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(open(hmac, *got)->seq, 2u);
}

TEST_F(RelayServer, ATooOldReplayNeitherAddsNorRefreshesAPath) {
  RunningServer s(backend);
  Peer a, attacker, second;
  const Bytes captured = packet(1, "old", sid);
  a.send(captured, s.address);
  ASSERT_TRUE(a.receive());
  a.send(packet(3000, "new", sid), s.address);  // the window moves past 1
  ASSERT_TRUE(a.receive());
  const auto seenAt = s.server.session(sid)->lastSeen;

  s.step(30s);
  attacker.send(captured, s.address);
  // A copy of a new number over another path, moments after the first, adds that path.
  a.send(packet(3001, "next", sid), s.address);
  second.send(packet(3001, "next", sid), s.address);
  ASSERT_TRUE(eventually([&] { return contains(pathsOf(s, sid), second.address()); }));
  const auto info = s.server.session(sid);
  EXPECT_FALSE(contains(pathsOf(s, sid), attacker.address()));
  EXPECT_GT(info->lastSeen, seenAt + 29s);
  EXPECT_TRUE(eventually([&] { return echo.received() == 3u; })) << echo.received();

  // And a too-old copy over a known path does not keep the path alive.
  s.step(30s);
  a.send(captured, s.address);
  second.send(packet(3002, "marker", sid), s.address);
  ASSERT_TRUE(eventually([&] { return echo.received() == 4u; }));
  const auto later = s.server.session(sid);
  for (auto& p : later->paths) {
    if (p.from == a.address()) {
      EXPECT_LT(p.seen, seenAt + 31s);
    }
  }
}

// A copy of a number the window has seen, from an address that is no path: within moments of the
// first copy it is another path of the client's; later it is a replay, sent perhaps with a
// victim's address as its source. Only a new number may take the place of a live path.
TEST_F(RelayServer, CopiesOfSeenNumbersAddPathsOnlyMomentsAfterTheFirstAndNeverDisplaceALiveOne) {
  RunningServer s(backend);
  Peer p[4], victim, late;
  for (std::uint32_t i = 0; i < 4; ++i) {
    p[i].send(packet(i + 1, "x", sid), s.address);
    ASSERT_TRUE(p[i].receive());
  }
  settle(s);
  // Four live paths: a copy of the newest number, at once, takes none of their places.
  victim.send(packet(4, "x", sid), s.address);
  settle(s);
  EXPECT_FALSE(contains(pathsOf(s, sid), victim.address()));
  EXPECT_EQ(pathsOf(s, sid).size(), 4u);

  // p[3] falls silent; the others go on. A copy moments after its first may replace it...
  s.step(21s);
  for (std::uint32_t i = 0; i < 3; ++i) p[i].send(packet(10 + i, "x", sid), s.address);
  late.send(packet(12, "x", sid), s.address);
  settle(s);
  auto paths = pathsOf(s, sid);
  EXPECT_TRUE(contains(paths, late.address()));
  EXPECT_FALSE(contains(paths, p[3].address()));

  // ...but a replay seconds later becomes no path at all, and its address gets nothing.
  s.step(3s);
  victim.send(packet(12, "x", sid), s.address);
  p[0].send(packet(13, "y", sid), s.address);
  ASSERT_TRUE(p[0].receive());
  while (p[0].receive(20ms)) {
  }
  EXPECT_FALSE(contains(pathsOf(s, sid), victim.address()));
  EXPECT_FALSE(victim.receive(100ms));

  // A new number from a fifth address still displaces the least recently heard live path.
  s.step(1s);
  victim.send(packet(14, "z", sid), s.address);
  ASSERT_TRUE(victim.receive());
  paths = pathsOf(s, sid);
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_TRUE(contains(paths, victim.address()));
}

// Replays of a capture keep no session alive, and once the session is reaped its captures are
// not a new session: the server remembers how far the reaped session had numbered.
TEST_F(RelayServer, ReplaysNeitherKeepASessionNorBringItBack) {
  RunningServer s(backend);
  Peer a, attacker;
  for (std::uint32_t n = 1; n <= 10; ++n) {
    a.send(packet(n, "x", sid), s.address);
    ASSERT_TRUE(a.receive());
  }
  const auto last = s.server.session(sid)->lastSeen;
  for (int i = 0; i < 13; ++i) {
    s.step(10s);
    attacker.send(packet(5, "x", sid), s.address);
    a.send(packet(6, "x", sid), s.address);
  }
  settle(s);
  EXPECT_EQ(s.server.session(sid)->lastSeen, last);
  s.server.sweep(last + 121s);
  ASSERT_FALSE(s.server.session(sid));

  const auto forwarded = echo.received();
  attacker.send(packet(5, "x", sid), s.address);
  a.send(packet(10, "x", sid), s.address);
  settle(s);
  EXPECT_FALSE(s.server.session(sid));
  EXPECT_EQ(echo.received(), forwarded + 1);  // the marker only

  // The client itself numbers on: a session again, whose answers go on numbering too, and whose
  // old numbers stay refused.
  a.send(packet(11, "back", sid), s.address);
  const auto back = a.receive();
  ASSERT_TRUE(back);
  EXPECT_EQ(open(hmac, *back)->seq, 11u);
  attacker.send(packet(9, "x", sid), s.address);
  settle(s);
  EXPECT_EQ(echo.received(), forwarded + 3);

  // What is remembered is bounded in time: five minutes after a reaping it is forgotten.
  const auto reapedAt = s.now() + 121s;
  s.server.sweep(reapedAt);
  ASSERT_FALSE(s.server.session(sid));
  s.server.sweep(reapedAt + Server::kReapedKeep + 1s);
  a.send(packet(2, "x", sid), s.address);
  EXPECT_TRUE(a.receive());
}

// A backend whose port is closed for a moment (its server restarting) answers with ICMP port
// unreachable; the session's answers flow again once it is back.
TEST_F(RelayServer, ABackendThatGoesDownAndComesBackIsAnsweredAgain) {
  const std::string where = "127.0.0.1:" + std::to_string(fixtures::portOutsideAutomaticRange(SOCK_DGRAM));
  auto down = std::make_unique<fixtures::UdpEcho>(where);
  RunningServer s(toEndpoint(down->address()));
  Peer a;
  std::uint32_t n = 0;
  a.send(packet(++n, "up", sid), s.address);
  ASSERT_TRUE(a.receive());
  down.reset();
  // Each of these meets a closed port; the refusal comes back to the session's socket.
  for (int i = 0; i < 20; ++i) {
    a.send(packet(++n, "down", sid), s.address);
    EXPECT_FALSE(a.receive(10ms));
  }
  fixtures::UdpEcho back(where);
  for (int i = 0; i < 3; ++i) {
    a.send(packet(++n, "again", sid), s.address);
    const auto got = a.receive();
    ASSERT_TRUE(got) << "no answer after the backend came back";
    EXPECT_EQ(std::string(open(hmac, *got)->payload.begin(), open(hmac, *got)->payload.end()), "again");
  }
}

// On an exit host with several addresses each path may aim at another of them; the answers over
// a path must come from the address that path's packets were sent to, or the client drops them.
TEST_F(RelayServer, AnswersLeaveFromTheAddressEachPathSentTo) {
  for (const Listen listen : {Listen::anyV4, Listen::dualStack}) {
    SCOPED_TRACE(listen == Listen::anyV4 ? "0.0.0.0" : "[::]");
    RunningServer s(backend, 0, {}, listen);
    const auto port = s.address.port();
    const Endpoint first(asio::ip::make_address("127.0.0.1"), port);
    const Endpoint second(asio::ip::make_address("127.0.0.2"), port);
    Peer a;
    SessionID id = sid;
    id[7] = static_cast<std::uint8_t>(listen);
    const Bytes pkt = packet(1, "two ways", id);
    a.send(pkt, first);
    a.send(pkt, second);
    // The answer to the first number may leave before the second copy has made its path; the
    // next number is answered over both.
    ASSERT_TRUE(eventually([&] { return pathsOf(s, id).size() == 2; }));
    while (a.receive(200ms)) {
    }
    a.send(packet(2, "two ways", id), first);
    std::vector<std::string> sources;
    for (int i = 0; i < 2; ++i) {
      Endpoint from;
      ASSERT_TRUE(a.receive(2000ms, &from)) << "answer " << i + 1;
      sources.push_back(formatAddress(from));
    }
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{formatAddress(first), formatAddress(second)}));
    EXPECT_EQ(pathsOf(s, id).size(), 2u);
  }
}

TEST_F(RelayServer, ZeroSettingsTakeTheirDefaults) {
  RunningServer s(backend);
  Peer a;
  a.send(packet(1, "x", sid), s.address);
  ASSERT_TRUE(a.receive());
  ASSERT_TRUE(s.server.session(sid));  // orders this thread after Serve's start
  EXPECT_EQ(s.server.IdleTTL, std::chrono::seconds(120));
  EXPECT_EQ(s.server.PathTTL, std::chrono::seconds(20));
  EXPECT_EQ(s.server.MaxSession, 5000u);
}

// The public socket is read a few batches per wake, and then the backends get their turn.
// Datagrams still waiting after that must be read without a further datagram to wake the loop.
TEST_F(RelayServer, ABurstLongerThanOneWakeIsReadWithoutFurtherTraffic) {
  constexpr std::uint32_t kBurst = 300;
  Peer a;
  const bool all = serveAfterQueueing(
      [&](const Endpoint& address) {
        for (std::uint32_t n = 1; n <= kBurst; ++n) a.send(packet(n, "b", sid), address);
      },
      [&] { return echo.received() == kBurst; });
  EXPECT_TRUE(all) << echo.received() << " of " << kBurst;
}

// A wake opens only a few new sessions' backends; the others wait for later wakes with what they
// sent meanwhile, and lose none of it.
TEST_F(RelayServer, NewSessionsBeyondAWakesShareLoseNothing) {
  constexpr std::uint32_t kSessions = 20 * Server::kOpenPerWake;
  Peer a;
  const bool all = serveAfterQueueing(
      [&](const Endpoint& address) {
        for (std::uint32_t n = 1; n <= 2; ++n)
          for (std::uint32_t i = 0; i < kSessions; ++i) {
            SessionID id = sid;
            std::memcpy(id.data(), &i, sizeof i);
            a.send(packet(n, "s", id), address);
          }
      },
      [&] { return echo.received() == 2 * kSessions; });
  EXPECT_TRUE(all) << echo.received() << " of " << 2 * kSessions;
}

// A failure in the work of one datagram, from a client or from the backend: for want of memory the
// datagram is lost and the task goes on; anything else ends the server with the reason, so that
// its supervisor restarts it, rather than a task ending unseen.
TEST_F(RelayServer, ATaskThatFailsGoesOnWhenItCanAndOtherwiseEndsTheServer) {
  struct Case {
    const char* where;
    int call;  // the clock's first call for a datagram is its own, its second its answer's
    bool memory;
  };
  const Case cases[] = {{"from a client", 1, true}, {"from the backend", 2, true}, {"from a client", 1, false},
                        {"from the backend", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.where) + (c.memory ? ", out of memory" : ", other failure"));
    std::atomic<int> failIn{0};  // the clock fails on the call that brings it to 0
    const bool memory = c.memory;
    RunningServer s(backend, 0, [&](Server& srv) {
      srv.now = [clock = srv.now, &failIn, memory] {
        if (failIn.fetch_sub(1) == 1) {
          if (memory) throw std::bad_alloc();
          throw std::runtime_error("clock failed");
        }
        return clock();
      };
    });
    Peer a;
    auto answered = [&](std::uint32_t n) {
      const std::string payload = "d" + std::to_string(n);
      a.send(packet(n, payload, sid), s.address);
      while (const auto got = a.receive(1000ms)) {
        const auto o = open(hmac, *got);
        if (o && std::string(o->payload.begin(), o->payload.end()) == payload) return true;
      }
      return false;
    };
    ASSERT_TRUE(answered(1));
    failIn = c.call;
    EXPECT_FALSE(answered(2));
    if (c.memory) {
      EXPECT_TRUE(answered(3));
      EXPECT_FALSE(s.ended);
    } else {
      ASSERT_TRUE(eventually([&] { return s.ended.load(); }));
      EXPECT_EQ(s.result, std::errc::state_not_recoverable) << s.result.message();
    }
  }
}

TEST_F(RelayServer, CloseBeforeServeMakesServeReturnAtOnce) {
  Server srv;
  srv.Key = testKey();
  srv.Backend = backend;
  asio::ip::udp::socket conn(srv.context());
  conn.open(asio::ip::udp::v4());
  conn.bind(Endpoint(asio::ip::make_address("127.0.0.1"), 0));
  srv.Close();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(srv.Serve(std::move(conn)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(RelayServer, CloseEndsServeWithoutErrorAndTwiceIsHarmless) {
  RunningServer s(backend);
  Peer a;
  a.send(packet(1, "x", sid), s.address);
  ASSERT_TRUE(a.receive());
  s.server.Close();
  s.stop();
  s.server.Close();
  EXPECT_FALSE(s.result);
  EXPECT_EQ(s.server.sessionCount(), 1u);  // sessions stay; only their sockets are closed
}

}  // namespace
}  // namespace velmor::relay::testing
