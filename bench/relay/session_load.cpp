// velmor-session-load: many relay clients at once, for the server's capacity runs.
//
//   velmor-session-load -paths IP:port[,IP:port...] -keyfile FILE [-sessions 1000] [-rate 64]
//       [-size 100] [-threads 4] [-warmup 3] [-seconds 10] [-drain 1] [-watch NAME=PID[,NAME=PID...]]
//
// Each session behaves as one player's relay client: a socket of its own, a session id of its own,
// every datagram sealed once and sent to every path address (one copy per path), the first copy of
// each answer kept. The payload carries the session, the datagram's number and its send time, so an
// echo behind the server lets each round trip be timed. Sessions are spread evenly over the
// interval, and over the threads, so the load is smooth. Datagrams sent during the warm-up (which
// also creates the sessions) are not counted; those sent in the measured seconds are, and their
// answers are awaited for the drain time after the last send. CPU time is read from /proc over the
// measured seconds: the generator's own and that of each watched process, in % of one core.
// Each thread sleeps between its sends and reads its answers at least every 200 us, so a round
// trip may be read up to that late; answers never wake it (see Worker::run).
// Prints one line of key=value figures.
#include <fcntl.h>
#include <sys/epoll.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_net.h"
#include "relay/crypto.h"
#include "relay/platform.h"
#include "relay/proto.h"

using namespace velmor::bench;
namespace relay = velmor::relay;

namespace {

constexpr std::uint32_t kMagic = 0x564d5347;
// Payload: magic, run id, session index, datagram number, counted flag (4 bytes each), send time (8).
constexpr std::size_t kMarkSize = 28;
constexpr std::size_t kRecvSlots = 16;
constexpr std::size_t kRecvBuffer = 2048;
// Round trips are counted per microsecond up to this; longer ones share the last slot.
constexpr std::size_t kHistogramUs = 1'000'000;
// Most sends between two reads of the answers.
constexpr std::size_t kSendBurst = 64;
// Sends due this soon leave at once, so that a thread sleeps once per few sends rather than once
// per send; each datagram carries its own send time, so the round trips stay exact.
constexpr std::int64_t kEarlyNs = 50'000;
// The longest a thread sleeps before it reads its answers: a round trip is read up to this late.
constexpr std::int64_t kReadEveryNs = 200'000;

// utime + stime of a process in clock ticks; -1 when it cannot be read (a process that has gone
// ends its file's read with ESRCH, which a stream would throw for).
long long cpuTicks(const std::string& pid) {
  const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  const std::string text(buf, static_cast<std::size_t>(n));
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  // After the name: state is field 3, utime 14, stime 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  return utime + stime;
}

struct Settings {
  std::vector<Addr> paths;
  std::uint32_t sessions = 1000;
  double rate = 64;
  std::size_t size = 100;
  unsigned threads = 4;
  std::int64_t startNs = 0;    // first send of the first session
  std::int64_t measureNs = 0;  // datagrams sent from here on count...
  std::int64_t endNs = 0;      // ...until here, when sending stops
  std::int64_t drainNs = 0;    // answers are read until endNs + drainNs
  std::uint32_t runId = 0;
};

struct Session {
  int fd = -1;
  relay::SessionID sid{};
  std::uint32_t index = 0;      // across all threads
  std::uint32_t seq = 0;        // last sequence number used
  std::vector<std::uint64_t> seen;  // by datagram number: first copy already received
};

struct Results {
  std::uint64_t sent = 0, received = 0, copies = 0, sendErrors = 0, foreign = 0;
  std::int64_t maxBehindNs = 0;  // how late the latest send left against its schedule
  std::vector<std::uint64_t> histogram = std::vector<std::uint64_t>(kHistogramUs + 1, 0);
};

class Worker {
 public:
  Worker(const Settings& s, const relay::Hmac& hmac, unsigned id) : s_(s), hmac_(hmac), id_(id) {}
  ~Worker() {
    for (auto& x : sessions_)
      if (x.fd >= 0) ::close(x.fd);
    if (epoll_ >= 0) ::close(epoll_);
  }

  bool setUp(std::string& error) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return fail(error, "epoll");
    const auto interval = static_cast<std::int64_t>(1e9 / s_.rate);
    const auto rounds = static_cast<std::size_t>((s_.endNs - s_.startNs) / interval + 2);
    for (std::uint32_t i = id_; i < s_.sessions; i += s_.threads) {
      Session x;
      x.index = i;
      // Drawn whole, as each relay client draws its own: the server divides sessions by them.
      if (!relay::randomBytes(x.sid)) return fail(error, "random source");
      x.fd = udpSocketFor(s_.paths.front());
      if (x.fd < 0) return fail(error, "socket");
      x.seen.assign((rounds + 63) / 64, 0);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u32 = static_cast<std::uint32_t>(sessions_.size());
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, x.fd, &ev) != 0) {
        ::close(x.fd);
        return fail(error, "epoll_ctl");
      }
      sessions_.push_back(std::move(x));
    }
    return true;
  }

  void run() {
    const auto interval = static_cast<std::int64_t>(1e9 / s_.rate);
    // Session i sends at start + i * interval / sessions, then every interval.
    auto phase = [&](const Session& x) {
      return static_cast<std::int64_t>(static_cast<double>(interval) * x.index / s_.sessions);
    };
    std::size_t next = 0;
    std::uint32_t round = 0;
    auto due = [&] { return s_.startNs + std::int64_t{round} * interval + phase(sessions_[next]); };
    const std::int64_t stopNs = s_.endNs + s_.drainNs;
    std::vector<epoll_event> events(256);
    for (;;) {
      std::int64_t now = monotonicNs();
      if (now >= stopNs || stopRequested()) break;
      // Whether a datagram counts goes by its place in the schedule, so each session's count is
      // exact however late the thread runs.
      // A thread behind its schedule catches up in bursts, reading answers between them: one that
      // only sent would leave every answer unread until it caught up, or for good.
      for (std::size_t burst = 0;
           burst < kSendBurst && !sessions_.empty() && due() < s_.endNs && due() <= now + kEarlyNs; ++burst) {
        send(sessions_[next], round, due() >= s_.measureNs, now);
        r_.maxBehindNs = std::max(r_.maxBehindNs, now - due());
        if (++next == sessions_.size()) {
          next = 0;
          ++round;
        }
        now = monotonicNs();
      }
      // Sleep until the next send or the next look at the answers, on the thread's own timer, and
      // then take what has come. A thread that polled would take a core whatever the load, beside
      // the server's; one that slept waiting for its sockets would be woken by the server's
      // answers, and over a veth that wake-up is charged to the server, which a remote client's
      // is not.
      std::int64_t wake = std::min(stopNs, now + kReadEveryNs);
      if (!sessions_.empty() && due() < s_.endNs) wake = std::min(wake, due() - kEarlyNs);
      if (wake > now) sleepUntil(wake);
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 0);
      for (int i = 0; i < n; ++i) receive(sessions_[events[i].data.u32]);
    }
  }

  const Results& results() const { return r_; }

 private:
  static bool fail(std::string& error, const char* what) {
    error = std::string(what) + ": " + std::strerror(errno);
    return false;
  }

  void send(Session& x, std::uint32_t number, bool counted, std::int64_t now) {
    std::uint8_t* p = payload_.data();
    put32(p, kMagic);
    put32(p + 4, s_.runId);
    put32(p + 8, x.index);
    put32(p + 12, number);
    put32(p + 16, counted ? 1 : 0);
    put64(p + 20, now);
    out_.clear();
    relay::seal(hmac_, ++x.seq, std::span(payload_.data(), s_.size), x.sid, out_);
    // One call carries the copy for every path, as the relay client sends them.
    iovec iov{out_.data(), out_.size()};
    mmsghdr msgs[8];
    const std::size_t count = std::min<std::size_t>(s_.paths.size(), 8);
    for (std::size_t i = 0; i < count; ++i) {
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = const_cast<sockaddr_storage*>(&s_.paths[i].ss);
      msgs[i].msg_hdr.msg_namelen = s_.paths[i].len;
      msgs[i].msg_hdr.msg_iov = &iov;
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    std::size_t done = 0;
    while (done < count) {
      const int n = ::sendmmsg(x.fd, msgs + done, static_cast<unsigned>(count - done), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ++r_.sendErrors;
        ++done;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    if (counted) ++r_.sent;
  }

  void receive(Session& x) {
    for (std::size_t i = 0; i < kRecvSlots; ++i) {
      iov_[i] = {storage_.data() + i * kRecvBuffer, kRecvBuffer};
      msgs_[i] = {};
      msgs_[i].msg_hdr.msg_iov = &iov_[i];
      msgs_[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(x.fd, msgs_, kRecvSlots, MSG_DONTWAIT, nullptr);
    if (n <= 0) return;
    const std::int64_t at = monotonicNs();
    for (int i = 0; i < n; ++i) {
      // The answer is trusted as it comes: the generator times the server, it does not guard
      // against one. Only the marks tell this run's answers from anything stale.
      const std::uint8_t* d = storage_.data() + i * kRecvBuffer + relay::kHeaderSize;
      const std::size_t len = msgs_[i].msg_len;
      if (len < relay::kHeaderSize + kMarkSize || get32(d) != kMagic || get32(d + 4) != s_.runId ||
          get32(d + 8) != x.index) {
        ++r_.foreign;
        continue;
      }
      const std::uint32_t number = get32(d + 12);
      const std::size_t word = number / 64;
      const std::uint64_t bit = std::uint64_t{1} << (number % 64);
      if (word >= x.seen.size()) {
        ++r_.foreign;
        continue;
      }
      const bool counted = get32(d + 16) == 1;
      if (counted) ++r_.copies;
      if (x.seen[word] & bit) continue;
      x.seen[word] |= bit;
      if (!counted) continue;
      ++r_.received;
      const std::int64_t us = (at - get64(d + 20)) / 1000;
      ++r_.histogram[static_cast<std::size_t>(std::clamp<std::int64_t>(us, 0, kHistogramUs))];
    }
  }

  const Settings& s_;
  const relay::Hmac& hmac_;
  const unsigned id_;
  int epoll_ = -1;
  std::vector<Session> sessions_;
  Results r_;
  std::vector<std::uint8_t> payload_ = std::vector<std::uint8_t>(relay::kMaxPayload, 0xa5);
  relay::Bytes out_ = relay::Bytes(0);
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(kRecvSlots * kRecvBuffer);
  iovec iov_[kRecvSlots];
  mmsghdr msgs_[kRecvSlots];
};

double percentileUs(const std::vector<std::uint64_t>& h, std::uint64_t total, double q) {
  if (total == 0) return NAN;
  const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total))));
  std::uint64_t seen = 0;
  for (std::size_t us = 0; us < h.size(); ++us) {
    seen += h[us];
    if (seen >= rank) return static_cast<double>(us);
  }
  return static_cast<double>(h.size() - 1);
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

int run(const Options& o) {
  Settings s;
  for (const auto& item : split(o.get("paths", ""), ',')) {
    const auto a = velmor::fixtures::parseAddr(item);
    if (!a) {
      std::fprintf(stderr, "error: -paths needs a comma-separated list of IP:port\n");
      return 2;
    }
    std::string why;
    if (!targetAllowed(*a, why)) {
      std::fprintf(stderr, "error: %s\n", why.c_str());
      return 1;
    }
    if (!s.paths.empty() && a->ss.ss_family != s.paths.front().ss.ss_family) {
      std::fprintf(stderr, "error: every path must be of one address family\n");
      return 2;
    }
    s.paths.push_back(*a);
  }
  s.sessions = static_cast<std::uint32_t>(o.number("sessions", 1000));
  s.rate = o.number("rate", 64);
  s.size = static_cast<std::size_t>(o.number("size", 100));
  s.threads = static_cast<unsigned>(o.number("threads", 4));
  const double warmup = o.number("warmup", 3);
  const double seconds = o.number("seconds", 10);
  const double drain = o.number("drain", 1);
  const std::string keyfile = o.get("keyfile", "");
  if (keyfile.empty() || s.paths.size() > 8 || s.sessions == 0 || s.sessions > 100000 || s.rate <= 0 ||
      s.rate > 10000 || s.size < kMarkSize || s.size > relay::kMaxPayload || s.threads == 0 || s.threads > 64 ||
      warmup < 0 || seconds <= 0 || seconds + warmup > 600 || drain < 0 || drain > 60) {
    std::fprintf(stderr,
                 "error: need -keyfile, 1 to 8 -paths, -sessions 1..100000, -rate 0..10000, -size 28..1500, "
                 "-threads 1..64, -seconds > 0 (with -warmup at most 600), -drain 0..60\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> watched;
  if (const auto w = o.get("watch", ""); !w.empty()) {
    for (const auto& item : split(w, ',')) {
      const auto eq = item.find('=');
      if (eq == std::string::npos || eq == 0 || cpuTicks(item.substr(eq + 1)) < 0) {
        std::fprintf(stderr, "error: -watch needs NAME=PID of running processes, got %s\n", item.c_str());
        return 2;
      }
      watched.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
  }
  const auto key = relay::readKey(keyfile);
  if (!key.ok()) {
    std::fprintf(stderr, "error: %s\n", key.error.c_str());
    return 1;
  }
  const relay::Hmac hmac(key.key);
  if (!relay::randomBytes(std::span(reinterpret_cast<std::uint8_t*>(&s.runId), 4)))
    return 1;
  relay::platform::raiseDescriptorLimit();  // a socket per session

  // Sockets first, so that opening thousands of them is not part of any timing.
  const std::int64_t setUpAllowanceNs = 200'000'000;
  s.startNs = monotonicNs() + setUpAllowanceNs;
  s.measureNs = s.startNs + static_cast<std::int64_t>(warmup * 1e9);
  s.endNs = s.measureNs + static_cast<std::int64_t>(seconds * 1e9);
  s.drainNs = static_cast<std::int64_t>(drain * 1e9);
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned t = 0; t < s.threads; ++t) {
    workers.push_back(std::make_unique<Worker>(s, hmac, t));
    std::string error;
    if (!workers.back()->setUp(error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 1;
    }
  }
  if (monotonicNs() > s.startNs) {
    std::fprintf(stderr, "error: opening %u sockets took longer than %lld ms\n", s.sessions,
                 static_cast<long long>(setUpAllowanceNs / 1'000'000));
    return 1;
  }
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->run(); });

  const std::string self = std::to_string(::getpid());
  sleepUntil(s.measureNs);
  const long long self0 = cpuTicks(self);
  std::vector<long long> ticks0;
  for (auto& [name, pid] : watched) ticks0.push_back(cpuTicks(pid));
  sleepUntil(s.endNs);
  const long long self1 = cpuTicks(self);
  std::vector<long long> ticks1;
  for (auto& [name, pid] : watched) ticks1.push_back(cpuTicks(pid));
  for (auto& t : threads) t.join();

  Results all;
  for (auto& w : workers) {
    const auto& r = w->results();
    all.sent += r.sent;
    all.received += r.received;
    all.copies += r.copies;
    all.sendErrors += r.sendErrors;
    all.foreign += r.foreign;
    all.maxBehindNs = std::max(all.maxBehindNs, r.maxBehindNs);
    for (std::size_t i = 0; i < all.histogram.size(); ++i) all.histogram[i] += r.histogram[i];
  }
  const double tickPct = 100.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
  auto pct = [&](long long a, long long b) { return a < 0 || b < 0 ? NAN : static_cast<double>(b - a) * tickPct; };
  const std::uint64_t lost = all.sent > all.received ? all.sent - all.received : 0;
  std::printf(
      "sessions=%u paths=%zu rate=%.0f threads=%u sent=%llu received=%llu lost=%llu loss_pct=%.4f copies=%.3f "
      "send_errors=%llu foreign=%llu p50_us=%.0f p99_us=%.0f p999_us=%.0f max_us=%.0f behind_max_us=%.0f "
      "cpu_loadgen_pct=%.0f",
      s.sessions, s.paths.size(), s.rate, s.threads, static_cast<unsigned long long>(all.sent),
      static_cast<unsigned long long>(all.received), static_cast<unsigned long long>(lost),
      all.sent ? 100.0 * static_cast<double>(lost) / static_cast<double>(all.sent) : 0.0,
      all.received ? static_cast<double>(all.copies) / static_cast<double>(all.received) : 0.0,
      static_cast<unsigned long long>(all.sendErrors), static_cast<unsigned long long>(all.foreign),
      percentileUs(all.histogram, all.received, 0.5), percentileUs(all.histogram, all.received, 0.99),
      percentileUs(all.histogram, all.received, 0.999), percentileUs(all.histogram, all.received, 1.0),
      static_cast<double>(all.maxBehindNs) / 1000.0, pct(self0, self1));
  for (std::size_t i = 0; i < watched.size(); ++i)
    std::printf(" cpu_%s_pct=%.0f", watched[i].first.c_str(), pct(ticks0[i], ticks1[i]));
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bad;
  const auto opts = parseOptions(argc, argv, 1, bad);
  if (!opts) {
    std::fprintf(stderr, "usage: velmor-session-load -paths IP:port,... -keyfile FILE [options] (bad argument '%s')\n",
                 bad.c_str());
    return 2;
  }
  catchStopSignals();
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  try {
    return run(*opts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 2;
  }
}
