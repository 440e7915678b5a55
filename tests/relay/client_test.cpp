#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "ports.h"
#include "test_util.h"

namespace velmor::relay::testing {
namespace {

Bytes numbered(std::uint32_t n, std::size_t size = 32) {
  Bytes b(size, 0xee);
  std::memcpy(b.data(), &n, sizeof n);
  return b;
}

std::uint32_t numberOf(const Bytes& b) {
  std::uint32_t n = 0;
  if (b.size() >= sizeof n) std::memcpy(&n, b.data(), sizeof n);
  return n;
}

// A client whose paths are given; the app is a plain socket talking to its local port.
struct RunningClient {
  explicit RunningClient(std::vector<Client::Path> paths) {
    client.Key = testKey();
    client.Paths = std::move(paths);
    std::string error;
    const auto bound = client.Start("127.0.0.1:0", error);
    EXPECT_TRUE(bound) << error;
    if (bound) local = *bound;
  }
  Client client;
  Endpoint local;
};

Client::Path via(const fixtures::LossyForwarder& f) { return toEndpoint(f.address()); }

TEST(RelayClient, ThreePathsOneDeadOneSlowDeliverEachDatagramOnceAtTheFastDelay) {
  fixtures::UdpEcho echo;
  RunningServer server(toEndpoint(echo.address()));
  const auto target = toAddr(server.address);
  fixtures::LossyForwarder dead(target, 1.0, 0ms);
  fixtures::LossyForwarder slow(target, 0.0, 200ms);
  fixtures::LossyForwarder fast(target, 0.0, 5ms);
  RunningClient c({via(dead), via(slow), via(fast)});
  Peer app;

  constexpr std::uint32_t kCount = 30;
  std::map<std::uint32_t, int> arrivals;
  std::map<std::uint32_t, std::chrono::steady_clock::time_point> sentAt;
  double worstMs = 0;
  auto record = [&](const Bytes& got) {
    const auto k = numberOf(got);
    if (++arrivals[k] == 1)
      worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                             sentAt[k]).count());
  };
  for (std::uint32_t n = 1; n <= kCount; ++n) {
    sentAt[n] = std::chrono::steady_clock::now();
    app.send(numbered(n), c.local);
    while (auto got = app.receive(10ms)) record(*got);
  }
  // Long enough for every slow copy to have come back, had it been let through.
  const auto end = std::chrono::steady_clock::now() + 500ms;
  while (std::chrono::steady_clock::now() < end)
    if (auto got = app.receive(50ms)) record(*got);
  ASSERT_EQ(arrivals.size(), kCount);
  for (auto& [n, times] : arrivals) EXPECT_EQ(times, 1) << "datagram " << n;
  // The fast path's round trip is 10 ms; the slow one's is 400 ms.
  EXPECT_LT(worstMs, 200.0);
  EXPECT_GT(slow.forwarded(), 0u);  // the slow copies did travel
}

// Copies that cannot be sent on one path are dropped at once; the other paths get every datagram.
TEST(RelayClient, AStalledPathDoesNotHoldUpTheOthers) {
  struct Case {
    const char* name;
    bool pausedForwarder;
  };
  for (const Case& k : {Case{"sends fail", false}, Case{"forwarder stops reading", true}}) {
    SCOPED_TRACE(k.name);
    fixtures::UdpEcho echo;
    RunningServer server(toEndpoint(echo.address()));
    const auto target = toAddr(server.address);
    fixtures::LossyForwarder stalled(target, 0.0, 0ms);
    stalled.setPaused(k.pausedForwarder);
    fixtures::LossyForwarder one(target, 0.0, 0ms);
    fixtures::LossyForwarder two(target, 0.0, 0ms);
    // The broadcast address cannot be sent to without permission: every send fails at once.
    const Client::Path bad = k.pausedForwarder ? via(stalled)
                                               : Client::Path(Endpoint(asio::ip::make_address("255.255.255.255"), 9));
    RunningClient c({bad, via(one), via(two)});
    Peer app;
    constexpr std::uint32_t kCount = 300;
    std::map<std::uint32_t, int> arrivals;
    auto record = [&](const Bytes& got) { ++arrivals[numberOf(got)]; };
    for (std::uint32_t n = 1; n <= kCount; ++n) {
      app.send(numbered(n, 200), c.local);
      if (n % 25 == 0)
        while (auto got = app.receive(5ms)) record(*got);
    }
    receiveAll(app, record, [&] { return arrivals.size() == kCount; });
    std::string missing;
    for (std::uint32_t n = 1; n <= kCount; ++n)
      if (!arrivals.count(n)) missing += " " + std::to_string(n);
    EXPECT_EQ(arrivals.size(), kCount) << "missing:" << missing;
    EXPECT_EQ(stalled.forwarded(), 0u);  // a path that carried the first copy alone would take its answer
    for (auto& [n, times] : arrivals) EXPECT_EQ(times, 1) << n;
  }
}

// The client's path runs through a forwarder that captures the server's answers and can replay
// them from the path's address, as an on-path sender without the key can.
TEST(RelayClient, FollowsAServerRestartAndNeverTakesBackTheNumberingItLeft) {
  // Before the restart the client's window has moved past its span (the new numbers are too old)
  // or not (they were seen before, far behind the top).
  for (const std::uint32_t before : {2300u, 1000u}) {
    SCOPED_TRACE(before);
    fixtures::UdpEcho echo;
    const auto port = fixtures::portOutsideAutomaticRange(SOCK_DGRAM);
    auto server = std::make_unique<RunningServer>(toEndpoint(echo.address()), port);
    fixtures::LossyForwarder path(toAddr(server->address), 0.0, 0ms);
    path.setCapture(true);
    RunningClient c({via(path)});
    Peer app;
    std::uint32_t n = 0;
    std::uint32_t echoed = 0;
    while (n < before) {
      for (int i = 0; i < 50; ++i) app.send(numbered(++n), c.local);
      while (auto got = app.receive(20ms)) ++echoed;
    }
    while (auto got = app.receive(200ms)) ++echoed;  // the last echoes of a loaded machine
    ASSERT_GT(echoed, before - 100);
    const auto oldNumbering = path.answers();
    Hmac hmac(testKey());
    std::vector<Bytes> replays;  // the old numbering's top, then its first 128
    std::uint32_t oldTop = 0;
    Bytes topPacket;
    for (const auto& a : oldNumbering) {
      const auto o = open(hmac, a);
      ASSERT_TRUE(o);
      if (o->seq <= 128) replays.push_back(a);
      if (o->seq > oldTop) {
        oldTop = o->seq;
        topPacket = a;
      }
    }
    ASSERT_GT(oldTop, before - 100);
    ASSERT_GE(replays.size(), 120u);
    replays.insert(replays.begin(), topPacket);

    server.reset();
    server = std::make_unique<RunningServer>(toEndpoint(echo.address()), port);
    const std::uint16_t remotePort = c.client.remoteAddress().port();
    const auto forwardedBefore = path.forwarded();
    // One datagram at a time until the restart has been recognised, each answer read by the client
    // before the next datagram goes out, so that the count is exact.
    for (std::uint32_t i = 1; i <= ServerStream::kRestartRun; ++i) {
      app.send(numbered(100000 + i), c.local);
      ASSERT_TRUE(eventually([&] { return path.answers().size() == oldNumbering.size() + i; })) << i;
      ASSERT_TRUE(eventually([&] { return path.forwarded() == forwardedBefore + 2 * i && receiveQueueEmpty(remotePort); }))
          << i;
    }
    const auto restarted = path.answers();
    std::map<std::uint32_t, int> after;
    std::uint32_t foreign = 0;  // answers that are no echo of this round
    auto record = [&](const Bytes& got) {
      const auto k = numberOf(got);
      if (k <= 100000 + ServerStream::kRestartRun) {
        ++foreign;
      } else {
        ++after[k - 100000];
      }
    };
    auto send = [&](std::uint32_t from, std::uint32_t to) {
      for (std::uint32_t i = from; i <= to; ++i) {
        app.send(numbered(100000 + i), c.local);
        if (auto got = app.receive(5ms)) record(*got);
      }
    };
    send(ServerStream::kRestartRun + 1, 100);
    receiveAll(app, record, [&] { return after.count(100) == 1; });
    // The old numbering's top and first packets, and the restarted numbering's, all from the path.
    for (const auto& r : replays) path.inject(r);
    for (std::size_t i = oldNumbering.size(); i < restarted.size(); ++i) path.inject(restarted[i]);
    send(101, 200);
    receiveAll(app, record, [&] { return after.count(200) == 1; });
    EXPECT_EQ(foreign, 0u) << "a datagram of a numbering the client had left was delivered";
    // The first answer after the run of refused ones is the first delivered, as before the fix.
    ASSERT_FALSE(after.empty()) << "no answer after the restart";
    EXPECT_EQ(after.begin()->first, ServerStream::kRestartRun + 1);
    for (std::uint32_t k = ServerStream::kRestartRun + 1; k <= 200; ++k) EXPECT_EQ(after[k], 1) << k;
  }
}

// Three real paths to a real server: a clean one, one 20 ms slower, and one that drops a scripted
// set of answers. The client's figures say exactly what the lossy path lost that the others
// carried, and how far the slow path's copies lag.
TEST(RelayClient, CountsWhatEachPathCarriedMissedAndHowLateItsCopiesCame) {
  fixtures::UdpEcho echo;
  RunningServer server(toEndpoint(echo.address()));
  const auto target = toAddr(server.address);
  fixtures::LossyForwarder clean(target, 0.0, 0ms);
  constexpr auto kDelay = 20ms;
  fixtures::LossyForwarder slow(target, 0.0, 0ms);
  fixtures::LossyForwarder lossy(target, 0.0, 0ms);
  RunningClient c({via(clean), via(slow), via(lossy)});
  Peer app;
  // Until every path has carried an answer, the server may answer before a path is known.
  std::uint32_t n = 0;
  auto carried = [&](std::size_t p) { return c.client.stats().total[p].received > 0; };
  ASSERT_TRUE(eventually([&] {
    app.send(numbered(++n), c.local);
    while (app.receive(5ms)) {
    }
    return carried(0) && carried(1) && carried(2);
  }));
  slow.setDelay(kDelay);
  // Settled figures before the counted run, and no answer of the warm-up left to read.
  std::this_thread::sleep_for(std::chrono::microseconds(PathStats::kSettle) + 50ms);
  while (app.receive(0ms)) {
  }
  const auto before = c.client.stats().total;
  clean.setCapture(true);
  slow.setCapture(true);

  // The lossy path drops every third answer and then a run of 20.
  std::atomic<std::uint64_t> dropped{0};
  lossy.setAnswerDrops([&dropped, k = std::uint64_t{0}](std::uint64_t) mutable {
    const bool drop = k % 3 == 2 || (k >= 100 && k < 120);
    ++k;
    dropped += drop;
    return drop;
  });
  constexpr std::uint32_t kCount = 300;
  std::map<std::uint32_t, int> arrivals;
  for (std::uint32_t i = 1; i <= kCount; ++i) {
    app.send(numbered(1000 + i), c.local);
    if (auto got = app.receive(3ms)) ++arrivals[numberOf(*got)];
  }
  receiveAll(app, [&](const Bytes& got) { ++arrivals[numberOf(got)]; },
             [&] { return arrivals.size() == kCount; });
  ASSERT_EQ(arrivals.size(), kCount);
  lossy.setAnswerDrops({});
  std::this_thread::sleep_for(std::chrono::microseconds(PathStats::kSettle) + kDelay + 50ms);
  const auto after = c.client.stats();
  auto delta = [&](std::size_t p) {
    const auto& a = after.total[p];
    const auto& b = before[p];
    return std::array<std::uint64_t, 3>{a.received - b.received, a.first - b.first, a.missing - b.missing};
  };
  const auto cleanD = delta(0), slowD = delta(1), lossyD = delta(2);
  EXPECT_EQ(dropped.load(), 100u + 20u - 7u);  // the run overlaps 7 of the thirds
  EXPECT_EQ(lossyD[2], dropped.load()) << "the lossy path's missing answers";
  EXPECT_EQ(lossyD[0], kCount - dropped.load());
  EXPECT_EQ(cleanD[2], 0u);
  EXPECT_EQ(slowD[2], 0u);
  EXPECT_EQ(cleanD[0], kCount);
  EXPECT_EQ(slowD[0], kCount);
  EXPECT_EQ(cleanD[1] + slowD[1] + lossyD[1], kCount);  // each answer came first over one path
  EXPECT_EQ(slowD[1], 0u);
  // The slow path's copies come its delay after the first, and what a loaded machine adds to the
  // forwarder's delay: the median of what the two forwarders really did, answer by answer. The
  // client reads each copy when it wakes, which on a loaded machine (sanitizers beside a full
  // run) came up to 3 ms later for the slow copies than for the first ones.
  const auto cleanAt = clean.answersSentAt(), slowAt = slow.answersSentAt();
  ASSERT_EQ(cleanAt.size(), kCount);
  ASSERT_EQ(slowAt.size(), kCount);
  std::vector<double> applied;
  for (std::size_t i = 0; i < kCount; ++i)
    applied.push_back(std::chrono::duration<double, std::micro>(slowAt[i] - cleanAt[i]).count());
  std::nth_element(applied.begin(), applied.begin() + kCount / 2, applied.end());
  const double appliedP50 = applied[kCount / 2];
  ASSERT_TRUE(after.total[1].leadP50Us);
  EXPECT_GT(appliedP50, 19'000.0);  // the first copies' forwarder, too, can be a little late
  EXPECT_NEAR(double(*after.total[1].leadP50Us), appliedP50, 5'000.0);
  EXPECT_GE(*after.total[1].leadP50Us, 20'000u - 20'000u / 16);
  EXPECT_LT(*after.total[0].leadP50Us, 3'000u);
  EXPECT_LT(*after.total[2].leadP50Us, 3'000u);
}

// A stand-in server on two paths: the fast one carries the stream; the slow one delivers its
// copies late, all at once, or someone replays a capture of it from a path's address.
TEST(RelayClient, LateCopiesAndReplaysOfTheServerStreamAreNeverDeliveredTwice) {
  struct Case {
    const char* name;
    std::uint32_t first, last;  // the numbers the slow path delivers again
  };
  constexpr std::uint32_t kStream = 600;
  for (const Case& k : {Case{"clump of 128", kStream - 127, kStream}, Case{"clump of 200", kStream - 199, kStream},
                        Case{"clump of 500", kStream - 499, kStream}, Case{"replay from the start", 1, kStream}}) {
    SCOPED_TRACE(k.name);
    Peer fast, slow;
    RunningClient c({fast.address(), slow.address()});
    const Endpoint remote = loopback(c.client.remoteAddress());
    Peer app;
    app.send(Bytes{'h', 'i'}, c.local);
    ASSERT_TRUE(fast.receive());
    Hmac hmac(testKey());
    std::vector<Bytes> sent;
    for (std::uint32_t n = 1; n <= kStream + 1; ++n) {
      Bytes out;
      seal(hmac, n, numbered(n), c.client.sessionId(), out);
      sent.push_back(std::move(out));
    }
    std::map<std::uint32_t, int> arrivals;
    for (std::uint32_t n = 1; n <= kStream; ++n) {
      fast.send(sent[n - 1], remote);
      if (n % 50 == 0)
        while (auto got = app.receive(5ms)) ++arrivals[numberOf(*got)];
    }
    for (std::uint32_t n = k.first; n <= k.last; ++n) slow.send(sent[n - 1], remote);
    fast.send(sent[kStream], remote);  // delivered after everything before it
    for (;;) {
      const auto got = app.receive();
      ASSERT_TRUE(got) << "the stream's next datagram did not arrive";
      ++arrivals[numberOf(*got)];
      if (numberOf(*got) == kStream + 1) break;
    }
    EXPECT_EQ(arrivals.size(), kStream + 1);
    std::uint32_t twice = 0;
    for (auto& [n, times] : arrivals) twice += times > 1;
    EXPECT_EQ(twice, 0u) << "datagrams delivered more than once";
  }
}

// A hand-driven stand-in for the server, so tests can see and forge what goes over each path.
TEST(RelayClient, CopiesAreIdenticalAndOnlyListedPathsAreHeard) {
  Peer s1, s2, stranger;
  RunningClient c({s1.address(), std::nullopt, s2.address(), s2.address()});
  const Endpoint remote = loopback(c.client.remoteAddress());
  Hmac hmac(testKey());
  auto reply = [&](std::uint32_t seq, std::string_view text) {
    Bytes out;
    seal(hmac, seq, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
         c.client.sessionId(), out);
    return out;
  };
  Peer app;

  // Before the app has spoken, a server datagram passes the window but goes nowhere.
  s1.send(reply(1, "early"), remote);
  // The client reads it before the app speaks; it reads and handles a datagram in one go.
  ASSERT_TRUE(eventually([&] { return receiveQueueEmpty(remote.port()); }));

  app.send(Bytes{'u', 'p'}, c.local);
  const auto a = s1.receive();
  const auto b = s2.receive();
  const auto b2 = s2.receive();  // listed twice, so two copies
  ASSERT_TRUE(a && b && b2);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*b, *b2);
  const auto o = open(hmac, *a);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->seq, 1u);
  EXPECT_EQ(o->sid, c.client.sessionId());

  s1.send(reply(1, "early"), remote);       // seen already
  stranger.send(reply(2, "forged"), remote);  // not a path
  Bytes otherSession = reply(3, "other");
  SessionID wrong = c.client.sessionId();
  wrong[0] ^= 1;
  otherSession.clear();
  seal(hmac, 3, Bytes{'x'}, wrong, otherSession);
  s2.send(otherSession, remote);
  s2.send(reply(4, "real"), remote);
  const auto got = app.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->end()), "real");
  s1.send(reply(4, "real"), remote);  // the second copy of 4
  EXPECT_FALSE(app.receive(100ms));

  // The app moves to a new port: answers follow it from its next datagram on.
  Peer app2;
  app2.send(Bytes{'h', 'i'}, c.local);
  ASSERT_TRUE(s1.receive());
  s1.send(reply(5, "moved"), remote);
  const auto moved = app2.receive();
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::string(moved->begin(), moved->end()), "moved");

  // Oversized datagrams from the app are dropped without using a number.
  app2.send(Bytes(1501, 1), c.local);
  app2.send(Bytes(1500, 1), c.local);
  const auto big = s1.receive();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 1520u);
  EXPECT_EQ(open(hmac, *big)->seq, 3u);
}

TEST(RelayClient, MappedAddressesAreNormalised) {
  Peer s1;
  const Endpoint mapped(asio::ip::make_address("::ffff:127.0.0.1"), s1.address().port());
  RunningClient c({mapped});
  ASSERT_EQ(c.client.Paths.size(), 1u);
  EXPECT_EQ(formatAddress(*c.client.Paths[0]), formatAddress(s1.address()));
  Peer app;
  app.send(Bytes{'x'}, c.local);
  ASSERT_TRUE(s1.receive());
  Bytes out;
  seal(Hmac(testKey()), 1, Bytes{'y'}, c.client.sessionId(), out);
  s1.send(out, loopback(c.client.remoteAddress()));
  EXPECT_TRUE(app.receive());
}

TEST(RelayClient, StartReportsErrorsAndCloseIsIdempotent) {
  Peer taken;
  Client c;
  c.Key = testKey();
  std::string error;
  EXPECT_FALSE(c.Start(formatAddress(taken.address()), error));
  EXPECT_FALSE(error.empty());
  Client d;
  d.Key = testKey();
  ASSERT_TRUE(d.Start("127.0.0.1:0", error));
  d.Close();
  d.Close();
}

TEST(RelayAddress, ResolveAndFormat) {
  struct Case {
    std::string text;
    std::string want;  // empty: an error
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:9443", "127.0.0.1:9443"},
      {" 127.0.0.2:1 ", "127.0.0.2:1"},
      {"\t127.0.0.2:1\r\n", "127.0.0.2:1"},
      {"[::1]:80", "[::1]:80"},
      {":9443", "0.0.0.0:9443"},
      {"localhost:53", "127.0.0.1:53"},
      {"127.0.0.1", ""},
      {"127.0.0.1:", ""},
      {"127.0.0.1:65536", ""},
      {"::1:80", ""},
      {"[::1]", ""},
      {"no-such-host.invalid:9", ""},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto e = resolveUdp(c.text, error);
    if (c.want.empty()) {
      EXPECT_FALSE(e) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    } else {
      ASSERT_TRUE(e) << c.text << ": " << error;
      EXPECT_EQ(formatAddress(*e), c.want);
    }
  }
  EXPECT_EQ(formatAddress(normalise(Endpoint(asio::ip::make_address("::ffff:10.1.2.3"), 5))), "10.1.2.3:5");
  EXPECT_EQ(formatAddress(normalise(Endpoint(asio::ip::make_address("::1"), 5))), "[::1]:5");
}

// What the client takes from the application is counted whether or not anything answers: a path
// to a socket that never replies, and a clock the test moves past the window.
TEST(RelayClient, CountsTheDatagramsTakenFromTheApplicationInTheWindowAndInTotal) {
  Peer silent;
  std::atomic<std::int64_t> skewSeconds{0};
  Client client;
  client.Key = testKey();
  client.Paths = {silent.address()};
  client.now = [&skewSeconds] { return Client::Clock::now() + std::chrono::seconds(skewSeconds.load()); };
  std::string error;
  const auto local = client.Start("127.0.0.1:0", error);
  ASSERT_TRUE(local) << error;
  EXPECT_EQ(client.stats().sent.total, 0u);

  Peer app;
  constexpr std::uint64_t kCount = 40;
  for (std::uint32_t i = 1; i <= kCount; ++i) app.send(numbered(i), *local);
  ASSERT_TRUE(eventually([&] { return client.stats().sent.total == kCount; })) << client.stats().sent.total;
  EXPECT_EQ(client.stats().sent.window, kCount);
  EXPECT_EQ(client.stats().total[0].received, 0u);
  // The once-a-second tally and a report in between both leave each datagram counted once.
  std::this_thread::sleep_for(1100ms);
  app.send(numbered(kCount + 1), *local);
  ASSERT_TRUE(eventually([&] { return client.stats().sent.total == kCount + 1; }));
  skewSeconds = PathStats::kWindowSeconds + 2;
  const auto later = client.stats();
  EXPECT_EQ(later.sent.window, 0u);
  EXPECT_EQ(later.sent.total, kCount + 1);
}

}  // namespace
}  // namespace velmor::relay::testing
