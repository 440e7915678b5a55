// velmor-floor-server -listen IP:port -backend IP:port [-threads 1] [-reads recvfrom|batch]
//
// The least a relay server can do on this machine, for the capacity runs to hold the real one
// against: the same work on the same sockets with nothing else. Sessions by session id, each with
// a backend socket of its own and up to as many paths as the relay keeps, the first copy of each
// number forwarded, every answer sent over each live path from the local address that path's
// packets came to. With several threads, one public socket per thread shares the port and the
// system steers each datagram to its session's thread with the relay's own program. What it
// leaves out: tags (packets are taken as they come and answers carry a zero tag), Asio, locks, and
// the sweep of idle sessions. Each wake reads the public socket with one recvmmsg; then
//   -reads recvfrom  each ready backend socket gives one datagram, whose copies leave at once in
//                    one sendmmsg;
//   -reads batch     each ready backend socket is read with recvmmsg, and the copies of every
//                    answer of the wake leave together in one sendmmsg.
// Waits are level-triggered, so nothing is re-armed per datagram. Prints "velmor-floor-server on
// ADDR" when ready; runs until SIGINT or SIGTERM.
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench_net.h"
#include "relay/platform.h"
#include "relay/proto.h"
#include "relay/server.h"

using namespace velmor::bench;
namespace relay = velmor::relay;

namespace {

// The packet's fields, as the relay's packet format lays them out: session id, sequence, tag.
constexpr std::size_t kSidSize = sizeof(relay::SessionID);
constexpr std::size_t kSeqOffset = kSidSize;
constexpr std::size_t kTagOffset = relay::kHeaderSize - relay::kTagSize;
static_assert(kTagOffset - kSeqOffset == 4, "a 32-bit sequence number between session id and tag");

constexpr std::size_t kPublicSlots = 64;
constexpr std::size_t kBackendSlots = 8;    // per backend socket and wake, in batch mode
constexpr std::size_t kAnswerSlots = 256;   // answers held for the wake's one sendmmsg
constexpr std::size_t kMaxEvents = 256;
constexpr int kStopCheckMs = 200;
// Room for either family's local-address control message.
constexpr std::size_t kControlSize = CMSG_SPACE(sizeof(in6_pktinfo));

std::uint32_t getBe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}
void putBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::int64_t nsOf(relay::Server::Duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// The local address a datagram came to, as the relay tells paths apart by it too (one client
// socket reaching several server addresses makes as many paths), and the control message that
// makes an answer leave from it.
struct Local {
  std::array<std::uint8_t, sizeof(in6_addr)> addr{};
  alignas(cmsghdr) std::array<std::uint8_t, kControlSize> control{};
  std::size_t controlLen = 0;
};

struct Path {
  sockaddr_storage from{};
  socklen_t fromLen = 0;
  Local local;
  std::int64_t seenNs = 0;
};

struct Session {
  relay::SessionID id{};
  int backend = -1;
  std::vector<Path> paths;
  relay::Window win;
  std::uint32_t sendSeq = 0;
};

struct Settings {
  Addr backend;
  bool batchReads = false;
};

// One thread: its public socket, its sessions, its epoll set.
class Shard {
 public:
  Shard(const Settings& s, int publicFd) : s_(s), public_(publicFd) {
    for (std::size_t i = 0; i < kPublicSlots; ++i) {
      inIov_[i] = {inStorage_.data() + i * relay::kPacketBufferSize, relay::kPacketBufferSize};
    }
  }
  ~Shard() {
    for (auto& [key, x] : sessions_) ::close(x.backend);
    if (epoll_ >= 0) ::close(epoll_);
  }
  Shard(const Shard&) = delete;
  Shard& operator=(const Shard&) = delete;

  bool setUp() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;  // the public socket; sessions carry their own pointer
    return epoll_ >= 0 && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, public_, &ev) == 0;
  }

  void run() {
    std::array<epoll_event, kMaxEvents> events;
    while (!stopRequested()) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), kStopCheckMs);
      if (n <= 0) continue;
      nowNs_ = monotonicNs();
      for (int i = 0; i < n; ++i) {
        auto* x = static_cast<Session*>(events[i].data.ptr);
        if (!x) {
          readPublic();
        } else if (s_.batchReads) {
          readBackendBatch(*x);
        } else {
          readBackendOnce(*x);
        }
      }
      flush();
    }
  }

 private:
  void readPublic() {
    for (std::size_t i = 0; i < kPublicSlots; ++i) {
      inMsgs_[i] = {};
      inMsgs_[i].msg_hdr.msg_name = &inNames_[i];
      inMsgs_[i].msg_hdr.msg_namelen = sizeof inNames_[i];
      inMsgs_[i].msg_hdr.msg_iov = &inIov_[i];
      inMsgs_[i].msg_hdr.msg_iovlen = 1;
      inMsgs_[i].msg_hdr.msg_control = inControl_[i].data();
      inMsgs_[i].msg_hdr.msg_controllen = kControlSize;
    }
    const int n = ::recvmmsg(public_, inMsgs_.data(), kPublicSlots, MSG_DONTWAIT, nullptr);
    for (int i = 0; i < n; ++i) {
      const std::size_t len = inMsgs_[i].msg_len;
      if (len < relay::kHeaderSize || len > relay::kMaxPacket) continue;
      upstream(inStorage_.data() + i * relay::kPacketBufferSize, len, inMsgs_[i].msg_hdr);
    }
  }

  void upstream(const std::uint8_t* packet, std::size_t len, const msghdr& h) {
    std::uint64_t key;
    std::memcpy(&key, packet, sizeof key);
    auto it = sessions_.find(key);
    if (it == sessions_.end()) {
      const int fd = openBackend();
      if (fd < 0) return;  // the next packet of the id tries again
      it = sessions_.emplace(key, Session{}).first;
      Session& x = it->second;
      std::memcpy(x.id.data(), packet, kSidSize);
      x.backend = fd;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &x;  // nodes of the map stay where they are
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
    Session& x = it->second;
    notePath(x, h);
    if (!x.win.fresh(getBe32(packet + kSeqOffset))) return;
    ::send(x.backend, packet + relay::kHeaderSize, len - relay::kHeaderSize, MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  int openBackend() {
    const int fd = ::socket(s_.backend.ss.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&s_.backend.ss), s_.backend.len) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void notePath(Session& x, const msghdr& h) {
    const Local local = localOf(h);
    auto same = [&](const Path& p) {
      return p.fromLen == h.msg_namelen && std::memcmp(&p.from, h.msg_name, p.fromLen) == 0 &&
             p.local.addr == local.addr;
    };
    auto p = std::find_if(x.paths.begin(), x.paths.end(), same);
    if (p == x.paths.end()) {
      if (x.paths.size() < relay::Server::kMaxPaths) {
        p = x.paths.insert(x.paths.end(), Path{});
      } else {
        p = std::min_element(x.paths.begin(), x.paths.end(),
                             [](const Path& a, const Path& b) { return a.seenNs < b.seenNs; });
      }
      std::memcpy(&p->from, h.msg_name, h.msg_namelen);
      p->fromLen = h.msg_namelen;
      p->local = local;
    }
    p->seenNs = nowNs_;
  }

  static Local localOf(const msghdr& received) {
    Local l;
    for (auto* c = CMSG_FIRSTHDR(&received); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&received), c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        std::memcpy(l.addr.data(), &info.ipi_addr, sizeof info.ipi_addr);
        info.ipi_spec_dst = info.ipi_addr;
        info.ipi_ifindex = 0;
        l.controlLen = putControl(l.control.data(), IPPROTO_IP, IP_PKTINFO, &info, sizeof info);
      } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
        in6_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        std::memcpy(l.addr.data(), &info.ipi6_addr, sizeof info.ipi6_addr);
        l.controlLen = putControl(l.control.data(), IPPROTO_IPV6, IPV6_PKTINFO, &info, sizeof info);
      }
    }
    return l;
  }

  static std::size_t putControl(std::uint8_t* out, int level, int type, const void* data, std::size_t size) {
    msghdr h{};
    h.msg_control = out;
    h.msg_controllen = kControlSize;
    cmsghdr* c = CMSG_FIRSTHDR(&h);
    c->cmsg_level = level;
    c->cmsg_type = type;
    c->cmsg_len = CMSG_LEN(size);
    std::memcpy(CMSG_DATA(c), data, size);
    return CMSG_SPACE(size);
  }

  // The next free answer slot: its payload goes after the room for the header.
  std::uint8_t* answerSlot() {
    if (answers_ == kAnswerSlots) flush();
    return outStorage_.data() + answers_ * relay::kPacketBufferSize;
  }

  void readBackendOnce(Session& x) {
    std::uint8_t* slot = answerSlot();
    const ssize_t n = ::recv(x.backend, slot + relay::kHeaderSize, relay::kPayloadBufferSize, MSG_DONTWAIT);
    if (n >= 0) answer(x, slot, static_cast<std::size_t>(n));
    flush();
  }

  void readBackendBatch(Session& x) {
    if (kAnswerSlots - answers_ < kBackendSlots) flush();
    std::array<iovec, kBackendSlots> iov;
    std::array<mmsghdr, kBackendSlots> msgs{};
    for (std::size_t i = 0; i < kBackendSlots; ++i) {
      iov[i] = {outStorage_.data() + (answers_ + i) * relay::kPacketBufferSize + relay::kHeaderSize,
                relay::kPayloadBufferSize};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(x.backend, msgs.data(), kBackendSlots, MSG_DONTWAIT, nullptr);
    const std::size_t first = answers_;
    for (int i = 0; i < n; ++i)
      answer(x, outStorage_.data() + (first + static_cast<std::size_t>(i)) * relay::kPacketBufferSize,
             msgs[i].msg_len);
  }

  // Files the datagram in slot (its payload already in place) as one copy per live path.
  void answer(Session& x, std::uint8_t* slot, std::size_t len) {
    if (len > relay::kMaxPayload) return;
    std::memcpy(slot, x.id.data(), kSidSize);
    putBe32(slot + kSeqOffset, ++x.sendSeq);
    std::memset(slot + kTagOffset, 0, relay::kTagSize);
    outIov_[answers_] = {slot, relay::kHeaderSize + len};
    for (auto& p : x.paths) {
      if (nowNs_ - p.seenNs > pathTtlNs_) continue;
      mmsghdr& m = outMsgs_[copies_++];
      m = {};
      m.msg_hdr.msg_name = &p.from;
      m.msg_hdr.msg_namelen = p.fromLen;
      m.msg_hdr.msg_iov = &outIov_[answers_];
      m.msg_hdr.msg_iovlen = 1;
      if (p.local.controlLen) {
        m.msg_hdr.msg_control = p.local.control.data();
        m.msg_hdr.msg_controllen = p.local.controlLen;
      }
    }
    ++answers_;
  }

  void flush() {
    std::size_t done = 0;
    while (done < copies_) {
      const int n = ::sendmmsg(public_, outMsgs_.data() + done, static_cast<unsigned>(copies_ - done),
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // A copy that cannot leave is given up, as the relay gives it up.
      done += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    copies_ = 0;
    answers_ = 0;
  }

  const Settings& s_;
  const int public_;
  int epoll_ = -1;
  std::int64_t nowNs_ = 0;
  const std::int64_t pathTtlNs_ = nsOf(relay::Server::kDefaultPathTTL);
  std::unordered_map<std::uint64_t, Session> sessions_;

  std::vector<std::uint8_t> inStorage_ = std::vector<std::uint8_t>(kPublicSlots * relay::kPacketBufferSize);
  std::array<iovec, kPublicSlots> inIov_;
  std::array<mmsghdr, kPublicSlots> inMsgs_;
  std::array<sockaddr_storage, kPublicSlots> inNames_;
  std::array<std::array<std::uint8_t, kControlSize>, kPublicSlots> inControl_;

  std::vector<std::uint8_t> outStorage_ = std::vector<std::uint8_t>(kAnswerSlots * relay::kPacketBufferSize);
  std::array<iovec, kAnswerSlots> outIov_;
  std::array<mmsghdr, kAnswerSlots * relay::Server::kMaxPaths> outMsgs_;
  std::size_t answers_ = 0;
  std::size_t copies_ = 0;
};

// A public socket that shares its address with the other threads' and reports the local address
// of each datagram; an IPv6 one is of both families.
int openPublic(const Addr& at) {
  const int fd = ::socket(at.ss.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  const int off = 0;
  const bool v4 = at.ss.ss_family == AF_INET;
  // An IPv6 socket takes IPv4 as well, as the relay's socket for a bare ":port" does.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      (!v4 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
      ::setsockopt(fd, v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_PKTINFO : IPV6_RECVPKTINFO, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&at.ss), at.len) != 0) {
    ::close(fd);
    return -1;
  }
  setLargeBuffers(fd);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bad;
  const auto opts = parseOptions(argc, argv, 1, bad);
  const auto listen = opts ? velmor::fixtures::parseAddr(opts->get("listen", "")) : std::nullopt;
  const auto backend = opts ? velmor::fixtures::parseAddr(opts->get("backend", "")) : std::nullopt;
  const int threads = opts ? static_cast<int>(opts->number("threads", 1)) : 0;
  const std::string reads = opts ? opts->get("reads", "recvfrom") : "";
  if (!listen || !backend || threads < 1 || threads > 64 || (reads != "recvfrom" && reads != "batch")) {
    std::fprintf(stderr,
                 "usage: velmor-floor-server -listen IP:port -backend IP:port [-threads 1..64] "
                 "[-reads recvfrom|batch]%s%s\n",
                 bad.empty() ? "" : " (bad argument: ", bad.empty() ? "" : (bad + ")").c_str());
    return 2;
  }
  std::string why;
  if (!targetAllowed(*backend, why)) {
    std::fprintf(stderr, "error: %s\n", why.c_str());
    return 1;
  }
  catchStopSignals();
  relay::platform::raiseDescriptorLimit();  // a socket per session

  const Settings settings{*backend, reads == "batch"};
  const std::vector<int> fds = openSharing(*listen, threads, openPublic);
  if (fds.empty()) {
    std::perror("error: public socket");
    return 1;
  }
  if (threads > 1) {
    if (const auto ec = relay::platform::steerBySessionId(fds.front(), static_cast<unsigned>(threads))) {
      std::fprintf(stderr, "error: steering: %s\n", ec.message().c_str());
      return 1;
    }
  }
  std::vector<std::unique_ptr<Shard>> shards;
  for (int fd : fds) {
    shards.push_back(std::make_unique<Shard>(settings, fd));
    if (!shards.back()->setUp()) {
      std::perror("error: epoll");
      return 1;
    }
  }
  const std::string ready = "velmor-floor-server on " + velmor::fixtures::localAddr(fds.front()).str() + "\n";
  if (::write(STDOUT_FILENO, ready.data(), ready.size()) < 0) return 1;
  std::vector<std::thread> workers;
  for (auto& sh : shards) workers.emplace_back([&sh] { sh->run(); });
  for (auto& w : workers) w.join();
  shards.clear();
  for (int fd : fds) ::close(fd);
  return 0;
}
