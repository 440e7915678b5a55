// A quick route test of 5 servers at concurrency 8 against loopback listeners.
//
// The listeners accept and close on a thread of their own, so the reported CPU time (that of the
// main thread, where the event loop and every probe run) is the tester's alone.

#include "core/route_test.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int serverCount = 5;
constexpr int concurrency = 8;

// Owns the listening sockets, the wake pipe and the thread that polls them. Once the constructor
// returns, every port is listening, so a probe can connect at once.
class Listeners {
 public:
  Listeners() {
    if (::pipe(wake_.data()) != 0) std::abort();
    for (int i = 0; i < serverCount; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      // The port stays 0, so the kernel picks a free one at bind, and getsockname then writes it
      // back into the same struct.
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 128) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("listener");
        std::abort();
      }
      fds_.push_back(fd);
      ports_.push_back(ntohs(a.sin_port));
    }
    // Started last, because serve() reads the descriptors without a lock and they must all be in
    // place by then.
    thread_ = std::thread([this] { serve(); });
  }

  ~Listeners() {
    const char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    // The join comes before the closes, so the thread never polls or accepts on a descriptor that
    // is already closed.
    thread_.join();
    for (int fd : fds_) ::close(fd);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  const std::vector<int>& ports() const { return ports_; }

 private:
  void serve() {
    std::vector<pollfd> polled;
    for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
    // The wake pipe must stay the last entry: the loop below tests back() for the stop and leaves
    // that entry out of the accepts.
    polled.push_back({wake_[0], POLLIN, 0});
    for (;;) {
      if (::poll(polled.data(), polled.size(), -1) < 0) continue;
      if (polled.back().revents) return;
      for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
        if (polled[i].revents & POLLIN) {
          // One accept per pass is enough, since poll reports the listener again while connections
          // are still queued.
          const int c = ::accept(polled[i].fd, nullptr, nullptr);
          if (c >= 0) ::close(c);
        }
      }
    }
  }

  std::vector<int> fds_;
  std::vector<int> ports_;
  std::array<int, 2> wake_{};
  std::thread thread_;
};

void quickRouteTest(benchmark::State& state) {
  // Declared before the tester, so it is destroyed after it and the ports stay open for the
  // tester's whole life.
  Listeners listeners;
  QList<velmor::ServerNode> servers;
  for (int i = 0; i < serverCount; ++i) {
    velmor::ServerNode s;
    s.id = QStringLiteral("exit-%1").arg(i);
    s.name = s.id;
    s.region = QStringLiteral("turkey");
    s.host = QStringLiteral("127.0.0.1");
    s.port = s.probePort = listeners.ports()[static_cast<std::size_t>(i)];
    s.rtt = {{QStringLiteral("TR"), 20 + i}};
    servers.append(s);
  }
  velmor::RouteTester tester;
  const int work = serverCount * velmor::probes(velmor::TestDepth::quick);
  for (auto _ : state) {
    // Runs the event loop on this thread until the task finishes.
    const auto results = QCoro::waitFor(
        tester.run(servers, velmor::TestDepth::quick, QStringLiteral("TR"), {}, concurrency));
    for (const auto& r : results) {
      // An attempt without a sample fails the run, so that failed probes are not timed as if they
      // were good ones.
      if (r.attempts() != velmor::probes(velmor::TestDepth::quick) || r.samples().size() != r.attempts()) {
        state.SkipWithError("a loopback probe failed");
        return;
      }
    }
    benchmark::DoNotOptimize(results);
  }
  state.counters["probes"] = benchmark::Counter(static_cast<double>(work) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Wall time sets the iteration count and the probe rate, as CPU time would leave out the waits on
// sockets.
BENCHMARK(quickRouteTest)->Name("route/quick_5_servers_concurrency_8")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
