// velmor-loadgen: paced UDP load for the relay benchmarks. Only aims at loopback, or at peers of a
// network namespace it runs in that is not the host's.
//
//   velmor-loadgen rtt -to ADDR [-rate 10000] [-size 100] [-seconds 5] [-drain 1]
//     Sends numbered datagrams at the given rate to an echo (directly or through forwarders) and
//     measures each one's round trip. Prints one line of key=value figures.
//   velmor-loadgen sessions -to ADDR -keyfile FILE [-sessions 5000] [-rounds 2] [-rate 20000] [-size 100]
//                           [-drain 1]
//     Seals datagrams with that many distinct session ids (sequence number = round) and sends them
//     to a relay server, as that many clients would. Prints what it sent and how many answers came.
// Both wait up to the drain time in seconds for answers after the last send, and stop waiting as
// soon as every datagram has been answered.
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "bench_net.h"
#include "relay/crypto.h"
#include "relay/proto.h"

using namespace velmor::bench;

namespace {

constexpr std::uint32_t kMagic = 0x564d4c47;  // tells our datagrams from anything stale
constexpr std::size_t kHeader = 20;           // magic, run id, sequence, send time
constexpr std::size_t kBatch = 64;

// Receives in batches until stop is set; calls f(data, size, receivedAtNs) for each datagram.
template <typename F>
void receiveUntil(int fd, const std::atomic<bool>& stop, F f) {
  std::vector<std::uint8_t> storage(kBatch * 2048);
  iovec iov[kBatch];
  mmsghdr msgs[kBatch];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    for (;;) {
      for (std::size_t i = 0; i < kBatch; ++i) {
        iov[i] = {storage.data() + i * 2048, 2048};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = ::recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
      if (n <= 0) break;
      const std::int64_t at = monotonicNs();
      for (int i = 0; i < n; ++i) f(storage.data() + i * 2048, msgs[i].msg_len, at);
      if (n < static_cast<int>(kBatch)) break;
    }
  }
}

// Spaces sends evenly; when the process falls behind it sends at once and catches up.
class Pacer {
 public:
  explicit Pacer(double rate) : interval_(static_cast<std::int64_t>(1e9 / rate)), start_(monotonicNs()) {}
  void waitFor(std::uint64_t i) {
    const std::int64_t due = start_ + static_cast<std::int64_t>(i) * interval_;
    if (monotonicNs() < due) sleepUntil(due);
  }
  std::int64_t start() const { return start_; }

 private:
  std::int64_t interval_;
  std::int64_t start_;
};

double percentile(const std::vector<std::int64_t>& sorted, double q) {
  if (sorted.empty()) return NAN;
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  rank = std::clamp<std::size_t>(rank, 1, sorted.size());
  return static_cast<double>(sorted[rank - 1]) / 1000.0;
}

// Waits until every sent datagram has been answered or the drain time is over, whichever is first.
void drain(double seconds, std::uint64_t sent, const std::atomic<std::uint64_t>& answered) {
  const std::int64_t deadline = monotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
  while (answered.load() < sent && monotonicNs() < deadline) {
    sleepUntil(std::min(deadline, monotonicNs() + 1'000'000));
  }
}

int connectedSocket(const Addr& to) {
  const int fd = udpSocketFor(to);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to.ss), to.len) != 0) {
    std::perror("error: socket");
    return -1;
  }
  return fd;
}

int runRtt(const Addr& to, const Options& o) {
  const double rate = o.number("rate", 10000);
  const auto size = static_cast<std::size_t>(o.number("size", 100));
  const double seconds = o.number("seconds", 5);
  const double drainSeconds = o.number("drain", 1);
  if (rate <= 0 || size < kHeader || size > 1500 || seconds <= 0 || seconds > 600) {
    std::fprintf(stderr, "error: need -rate > 0, -size 20..1500, -seconds 0..600\n");
    return 2;
  }
  const auto count = static_cast<std::uint64_t>(rate * seconds);
  const int fd = connectedSocket(to);
  if (fd < 0) return 1;
  std::uint32_t runId = 0;
  velmor::relay::randomBytes(std::span(reinterpret_cast<std::uint8_t*>(&runId), sizeof runId));

  std::vector<std::uint8_t> seen(count, 0);
  std::vector<std::int64_t> rtts;
  rtts.reserve(count);
  std::uint64_t dups = 0, foreign = 0;
  std::atomic<std::uint64_t> answered{0};
  std::atomic<bool> stopRx{false};
  std::thread rx([&] {
    receiveUntil(fd, stopRx, [&](const std::uint8_t* d, std::size_t n, std::int64_t at) {
      if (n < kHeader || get32(d) != kMagic || get32(d + 4) != runId || get32(d + 8) >= count) {
        ++foreign;
        return;
      }
      const std::uint32_t seq = get32(d + 8);
      if (seen[seq]) {
        ++dups;
        return;
      }
      seen[seq] = 1;
      rtts.push_back(at - get64(d + 12));
      ++answered;
    });
  });

  std::vector<std::uint8_t> out(size, 0xab);
  put32(out.data(), kMagic);
  put32(out.data() + 4, runId);
  Pacer pacer(rate);
  std::uint64_t sent = 0, sendErrors = 0;
  for (std::uint64_t i = 0; i < count && !stopRequested(); ++i) {
    pacer.waitFor(i);
    put32(out.data() + 8, static_cast<std::uint32_t>(i));
    put64(out.data() + 12, monotonicNs());
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) ++sendErrors;
    ++sent;
  }
  const double sendSeconds = static_cast<double>(monotonicNs() - pacer.start()) / 1e9;
  drain(drainSeconds, sent, answered);
  stopRx = true;
  rx.join();
  ::close(fd);

  std::sort(rtts.begin(), rtts.end());
  const std::uint64_t received = rtts.size();
  const std::uint64_t lost = sent - received;
  std::printf(
      "sent=%llu received=%llu lost=%llu loss_pct=%.4f dup=%llu foreign=%llu send_errors=%llu rate=%.0f "
      "p50_us=%.1f p90_us=%.1f p99_us=%.1f p999_us=%.1f max_us=%.1f\n",
      static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
      static_cast<unsigned long long>(lost), sent ? 100.0 * static_cast<double>(lost) / static_cast<double>(sent) : 0.0,
      static_cast<unsigned long long>(dups), static_cast<unsigned long long>(foreign),
      static_cast<unsigned long long>(sendErrors), static_cast<double>(sent) / sendSeconds, percentile(rtts, 0.5),
      percentile(rtts, 0.9), percentile(rtts, 0.99), percentile(rtts, 0.999), percentile(rtts, 1.0));
  return 0;
}

int runSessions(const Addr& to, const Options& o) {
  using namespace velmor::relay;
  const auto sessions = static_cast<std::uint32_t>(o.number("sessions", 5000));
  const auto rounds = static_cast<std::uint32_t>(o.number("rounds", 2));
  const double rate = o.number("rate", 20000);
  const auto size = static_cast<std::size_t>(o.number("size", 100));
  const double drainSeconds = o.number("drain", 1);
  const std::string keyfile = o.get("keyfile", "");
  if (keyfile.empty() || sessions == 0 || rounds == 0 || rate <= 0 || size > kMaxPayload) {
    std::fprintf(stderr, "error: need -keyfile, -sessions > 0, -rounds > 0, -rate > 0, -size <= 1500\n");
    return 2;
  }
  const auto key = readKey(keyfile);
  if (!key.ok()) {
    std::fprintf(stderr, "error: %s\n", key.error.c_str());
    return 1;
  }
  const Hmac hmac(key.key);
  const int fd = connectedSocket(to);
  if (fd < 0) return 1;
  SessionID base{};
  if (!randomBytes(base)) return 1;

  std::atomic<std::uint64_t> answers{0};
  std::atomic<bool> stopRx{false};
  std::thread rx([&] {
    receiveUntil(fd, stopRx, [&](const std::uint8_t*, std::size_t, std::int64_t) { ++answers; });
  });
  const std::vector<std::uint8_t> payload(size, 0x5a);
  Bytes out;
  out.reserve(kPacketBufferSize);
  Pacer pacer(rate);
  std::uint64_t sent = 0;
  for (std::uint32_t r = 1; r <= rounds && !stopRequested(); ++r) {
    for (std::uint32_t i = 0; i < sessions && !stopRequested(); ++i) {
      pacer.waitFor(sent);
      SessionID sid = base;
      put32(sid.data() + 4, i);
      out.clear();
      seal(hmac, r, payload, sid, out);
      ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      ++sent;
    }
  }
  drain(drainSeconds, sent, answers);
  stopRx = true;
  rx.join();
  ::close(fd);
  std::printf("sessions=%u rounds=%u sent=%llu answers=%llu\n", sessions, rounds,
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(answers.load()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::string bad;
  const auto opts = argc > 1 ? parseOptions(argc, argv, 2, bad) : std::nullopt;
  if ((mode != "rtt" && mode != "sessions") || !opts) {
    std::fprintf(stderr, "usage: velmor-loadgen rtt|sessions -to IP:port [options]%s%s\n",
                 bad.empty() ? "" : " (bad argument: ", bad.empty() ? "" : (bad + ")").c_str());
    return 2;
  }
  const auto to = velmor::fixtures::parseAddr(opts->get("to", ""));
  if (!to) {
    std::fprintf(stderr, "error: -to needs IP:port\n");
    return 2;
  }
  std::string why;
  if (!targetAllowed(*to, why)) {
    std::fprintf(stderr, "error: %s\n", why.c_str());
    return 1;
  }
  catchStopSignals();
  // Sleeps of a few tens of microseconds must not be stretched by the default 50 us slack.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  try {
    return mode == "rtt" ? runRtt(*to, *opts) : runSessions(*to, *opts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 2;
  }
}
