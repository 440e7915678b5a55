// Start to `connected` through the desktop tunnel controller with the stand-in engine. The engine
// must live through the confirmation interval, so every run takes at least that long; the figure
// to watch is what comes on top (configuration rewrite, relay clients announcing themselves,
// process starts, event delivery).
#include "core/windows_vpn.h"

#include "tunnel_support/tunnel_harness.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace velmor;
using namespace velmor::test;

namespace {

void connectOnce(benchmark::State& state, int relays) {
  std::optional<RelayBackend> backend;
  std::vector<ExitSpec> exits = {{"turkey", "203.0.113.10", {}, {}}, {"germany", "203.0.113.20", {}, {}}};
  if (relays > 0) {
    backend.emplace();
    for (int i = 0; i < relays; ++i) {
      exits[size_t(i)].relayPaths = {backend->relayServer};
      exits[size_t(i)].relayKey = backend->key;
    }
  }
  const QString config = builtConfig(exits, relays > 0);
  EngineDir engine(true, EngineDir::Relay::real);
  QTemporaryDir root;
  WindowsVpn vpn(engine.path(), root.path());
  std::optional<std::chrono::steady_clock::time_point> connectedAt;
  QObject::connect(&vpn, &VpnBridge::stateChanged, &vpn, [&connectedAt](const VpnEvent& e) {
    if (e.state == VpnState::connected) connectedAt = std::chrono::steady_clock::now();
  });
  double overMs = 0;
  for (auto _ : state) {
    connectedAt.reset();
    const auto begun = std::chrono::steady_clock::now();
    await(vpn.start(config));
    if (!eventually([&] { return connectedAt.has_value(); }, 10s)) {
      state.SkipWithError("no connected event");
      break;
    }
    const std::chrono::duration<double> took = *connectedAt - begun;
    state.SetIterationTime(took.count());
    overMs += took.count() * 1000.0 - double(WindowsVpn::confirmation.count());
    await(vpn.stop(true));
  }
  state.counters["over_confirmation_ms"] = benchmark::Counter(overMs, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(connectOnce, no_relay, 0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(connectOnce, two_relays, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
