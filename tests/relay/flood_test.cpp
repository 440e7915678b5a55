// A relay server whose system will not steer datagrams among its threads' sockets, flooded with
// replays of one captured packet from many source ports: its memory stays bounded and another
// session is still answered.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "child.h"
#include "test_util.h"

namespace velmor::relay::testing {
namespace {

// The process's resident memory and its peak so far, in KiB, from /proc.
struct Memory {
  long rss = -1;
  long peak = -1;
};
Memory memoryOf(int pid) {
  Memory m;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peak = std::stol(line.substr(6));
  }
  return m;
}

// Sends one packet over and over from many sockets of its own, each with its own source port,
// until it is destroyed.
class ReplayFlood {
 public:
  static constexpr int kThreads = 8;
  static constexpr int kSocketsPerThread = 32;
  static constexpr unsigned kBatch = 64;

  ReplayFlood(const Bytes& packet, const Endpoint& to) : packet_(packet), to_(toAddr(to)) {
    for (int t = 0; t < kThreads; ++t) threads_.emplace_back([this] { run(); });
  }
  ~ReplayFlood() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  std::uint64_t sent() const { return sent_; }

 private:
  void run() {
    std::vector<int> fds;
    for (int i = 0; i < kSocketsPerThread; ++i) fds.push_back(fixtures::bindUdp(*fixtures::parseAddr("127.0.0.1:0")));
    iovec iov{const_cast<std::uint8_t*>(packet_.data()), packet_.size()};
    std::vector<mmsghdr> msgs(kBatch);
    for (auto& m : msgs) {
      m.msg_hdr.msg_name = const_cast<sockaddr_storage*>(&to_.ss);
      m.msg_hdr.msg_namelen = to_.len;
      m.msg_hdr.msg_iov = &iov;
      m.msg_hdr.msg_iovlen = 1;
    }
    for (std::size_t k = 0; !stop_; ++k) {
      const int n = ::sendmmsg(fds[k % fds.size()], msgs.data(), kBatch, MSG_DONTWAIT);
      if (n > 0) sent_ += static_cast<std::uint64_t>(n);
    }
    for (int fd : fds) ::close(fd);
  }

  const Bytes packet_;
  const fixtures::Addr to_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::vector<std::thread> threads_;
};

TEST(RelayFlood, WithoutSteeringReplaysFromManyPortsCostBoundedMemoryAndSpareOtherSessions) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmor-flood-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  const auto keyFile = (dir / "k.key").string();
  std::ofstream(keyFile) << encodeBase64(testKey()) << "\n";

  fixtures::UdpEcho echo;
  // The shim is not built with the sanitizers, so it comes before their runtime in the list of
  // libraries; that is harmless here.
  Child server("/usr/bin/env", {"LD_PRELOAD=" VELMOR_NO_STEERING, "ASAN_OPTIONS=verify_asan_link_order=0",
                                VELMOR_MPATH, "server", "-keyfile", keyFile, "-listen", "127.0.0.1:0", "-backend",
                                echo.address().str(), "-threads", "8"});
  const auto line = server.readLine();
  ASSERT_TRUE(line) << server.err();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*line, m, std::regex("on 127\\.0\\.0\\.1:([0-9]+) ")));
  const Endpoint address(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(std::stoi(m[1])));
  EXPECT_TRUE(std::regex_search(server.err(), std::regex("not steered[^\n]*Operation not permitted[^\n]*copy")))
      << server.err();

  Hmac hmac(testKey());
  auto packet = [&](std::uint32_t seq, const SessionID& id) {
    Bytes out;
    const Bytes payload(1200, static_cast<std::uint8_t>(seq));
    seal(hmac, seq, payload, id, out);
    return out;
  };
  // The captured packet opens its session, as it did when it was sent first.
  const SessionID flooded{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes captured = packet(1, flooded);
  Peer client;
  client.send(captured, address);
  ASSERT_TRUE(client.receive());
  const long before = memoryOf(server.pid()).rss;
  ASSERT_GT(before, 0);

  std::uint64_t sent = 0;
  int answered = 0, asked = 0;
  // Under a sanitizer the server runs several times slower and the flood fills its sockets for
  // longer, so fewer of the victim's datagrams find room (19 of 100 seen under TSan on a loaded
  // machine); a starved session, as with an unbounded hand-over, gets next to none either way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kAnswers = 5, kMostAsked = 200;
#else
  constexpr int kAnswers = 20, kMostAsked = 100;
#endif
  {
    ReplayFlood flood(captured, address);
    // Long enough for the replays to be no copies of a datagram just sent, and for an unbounded
    // hand-over to grow large.
    std::this_thread::sleep_for(3s);
    // A session whose own datagrams reach the server amid the flood. The flood fills the server's
    // sockets too, and what they drop is lost whoever's it is: only a session that gets no answer
    // at all, or far fewer than the datagrams it sends, is starved.
    const SessionID victim{9, 8, 7, 6, 5, 4, 3, 2};
    Peer probe;
    while (answered < kAnswers && asked < kMostAsked) {
      probe.send(packet(static_cast<std::uint32_t>(++asked), victim), address);
      if (const auto got = probe.receive(200ms)) {
        const auto o = open(hmac, *got);
        if (o && o->sid == victim) ++answered;
      }
    }
    sent = flood.sent();
  }
  const Memory after = memoryOf(server.pid());
  // A bounded hand-over holds a few MiB per thread at most; an unbounded one grows by hundreds.
  EXPECT_LT(after.peak - before, 64 * 1024) << "KiB: " << before << " before, peak " << after.peak << " after "
                                            << sent << " replays";
  EXPECT_EQ(answered, kAnswers) << answered << " answers to " << asked << " datagrams amid " << sent << " replays";
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(10000ms), 0) << server.err();
}

}  // namespace
}  // namespace velmor::relay::testing
